#pragma once

// The rules that make findings, one function each, and the table that
// lists them (findings.cc): a rule reads the analysis through the queries
// of finding_queries.h and adds its findings under its table line's code.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "info/finding_queries.h"
#include "info/findings.h"

namespace cassdec::info {

// What a rule's findings say of the image.
enum class Bearing {
  Damage,  // always damage: the image is probably wrong or incomplete
  Advice,  // always advice: the image stands, the recording could be better
  Either,  // the rule tells, finding by finding
};

// What a rule needs to have been run: the file's format alone, or the
// decoding as well.
enum class Needs { File, Decoding };

// Where a rule adds its findings: under its code, in the order it adds them.
struct RuleOutput {
  std::string_view Code;
  Bearing Bears;
  std::vector<Finding>& Out;
  // A finding of a rule that bears one way, Damage or Advice.
  Finding& Add(std::string message);
  // A finding of a rule that bears either way, damage or not as it says.
  Finding& Add(std::string message, bool damage);
};

using RuleFunction = void (*)(const Facts& facts, RuleOutput& out);

struct FindingRule {
  std::string_view Code;  // as the reports and the JSON give it, and the man page lists it
  Bearing Bears;
  Needs Reads;
  RuleFunction Find;
};

// The table, in the order the findings are given.
extern const std::span<const FindingRule> FindingRules;

// Places a finding at a bit: the bit and the sample it was measured at.
void PlaceAt(const Analysis& a, Finding& f, std::int32_t bit);

// What the file's format and signal show (finding_rules_signal.cc).
void FormatRule(const Facts& facts, RuleOutput& out);
void LevelRule(const Facts& facts, RuleOutput& out);
void OffsetRule(const Facts& facts, RuleOutput& out);
void SpeedRule(const Facts& facts, RuleOutput& out);

// What the tape's structure shows (finding_rules_tape.cc).
void LengthRule(const Facts& facts, RuleOutput& out);
void SpacingRule(const Facts& facts, RuleOutput& out);
void SignatureRule(const Facts& facts, RuleOutput& out);
void StartRule(const Facts& facts, RuleOutput& out);
void TrailingRule(const Facts& facts, RuleOutput& out);
void UnreadRule(const Facts& facts, RuleOutput& out);
void ShiftedRule(const Facts& facts, RuleOutput& out);
void CapacityRule(const Facts& facts, RuleOutput& out);

// What the cycles show (finding_rules_cycles.cc).
void NoiseRule(const Facts& facts, RuleOutput& out);
void MergedRule(const Facts& facts, RuleOutput& out);
void DropoutRule(const Facts& facts, RuleOutput& out);
void AmbiguousRule(const Facts& facts, RuleOutput& out);
void LeadingRule(const Facts& facts, RuleOutput& out);

// What the pairing of half cycles shows (finding_rules_step.cc).
void OutOfStepRule(const Facts& facts, RuleOutput& out);

}  // namespace cassdec::info
