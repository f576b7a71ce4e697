/*
 * Runs a table of rules over one analysed recording and sums the outcome up as a verdict.
 * FindingsFor works out the shared facts once, passes them to each rule that applies, and gathers
 * the findings in table order before it fills in their program and blocks. VerdictOf and
 * VerdictLine do not run the rules: they read the findings, exit status and error already stored
 * in the Analysis, so those have to be in place first.
 */
#include "info/findings.h"

#include <algorithm>
#include <array>

#include "info/analysis.h"
#include "info/finding_rules.h"
#include "info/programs.h"

namespace cassdec::info {
namespace {

// Every finding's rule, in the order the findings are given: what the
// tape's structure shows first, then the cycles, then the signal. A new
// finding is a rule in finding_rules_*.cc and a line here, and its code in
// the man page's FINDINGS.
// clang-format off
constexpr FindingRule Table[] = {
    // code       bears               needs            rule
    {"format",    Bearing::Damage,    Needs::File,     FormatRule},
    {"length",    Bearing::Either,    Needs::Decoding, LengthRule},
    {"spacing",   Bearing::Damage,    Needs::Decoding, SpacingRule},
    {"signature", Bearing::Either,    Needs::Decoding, SignatureRule},
    {"start",     Bearing::Damage,    Needs::Decoding, StartRule},
    {"trailing",  Bearing::Either,    Needs::Decoding, TrailingRule},
    {"unread",    Bearing::Damage,    Needs::Decoding, UnreadRule},
    {"shifted",   Bearing::Damage,    Needs::Decoding, ShiftedRule},
    {"capacity",  Bearing::Either,    Needs::Decoding, CapacityRule},
    {"noise",     Bearing::Either,    Needs::Decoding, NoiseRule},
    {"merged",    Bearing::Damage,    Needs::Decoding, MergedRule},
    {"dropout",   Bearing::Damage,    Needs::Decoding, DropoutRule},
    {"ambiguous", Bearing::Either,    Needs::Decoding, AmbiguousRule},
    {"out-of-step", Bearing::Damage,  Needs::Decoding, OutOfStepRule},  // finding_rules_step.cc
    {"leading",   Bearing::Advice,    Needs::Decoding, LeadingRule},
    {"level",     Bearing::Advice,    Needs::Decoding, LevelRule},
    {"offset",    Bearing::Advice,    Needs::Decoding, OffsetRule},
    {"speed",     Bearing::Advice,    Needs::Decoding, SpeedRule},
};
// clang-format on

constexpr auto Codes = [] {
  // Copied from Table at compile time, so the codes keep the rules' number and order without a
  // second list to maintain.
  std::array<std::string_view, std::size(Table)> codes;
  for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = Table[i].Code;
  return codes;
}();

}  // namespace

const std::span<const FindingRule> FindingRules = Table;
const std::span<const std::string_view> FindingCodes = Codes;

// Only a rule listed as Damage gets a damaging finding this way; one listed as Either has to pass
// the flag itself.
Finding& RuleOutput::Add(std::string message) { return Add(std::move(message), Bears == Bearing::Damage); }

// The reference points into the vector that collects the findings: another Add may move its
// elements, so a rule has to finish one finding before it adds the next.
Finding& RuleOutput::Add(std::string message, bool damage) {
  Finding f;
  f.Code = Code;
  f.Message = std::move(message);
  f.Damage = damage;
  Out.push_back(std::move(f));
  return Out.back();
}

void PlaceAt(const Analysis& a, Finding& f, std::int32_t bit) {
  f.Bit = bit;
  f.Sample = SampleOfBit(a, bit);
}

std::vector<Finding> FindingsFor(const Analysis& a) {
  std::vector<Finding> findings;
  const Facts facts = FactsOf(a);
  for (const FindingRule& rule : Table) {
    // With nothing decoded, only the rules marked Needs::File run, which in this table is format
    // alone.
    if (rule.Reads == Needs::Decoding && !a.Decoded()) continue;
    RuleOutput out{rule.Code, rule.Bears, findings};
    rule.Find(facts, out);
  }
  // On a recording of several programs, each finding names the one whose
  // slice holds its place.
  for (Finding& f : findings) {
    if (f.Sample >= 0) f.Program = ProgramAt(a.Programs, f.Sample);
    // A rule about one block sets Block alone: Block 3 becomes Blocks {3} here, while a list the
    // rule filled itself is kept.
    if (f.Blocks.empty() && f.Block >= 0) f.Blocks = {f.Block};
  }
  return findings;
}

// Failure is tested first, so a failed decoding stays Fails whatever its findings say; advice
// alone still gives Converts.
Verdict VerdictOf(const Analysis& a) {
  if (a.ExitStatus != 0 || !a.Error.empty()) return Verdict::Fails;
  const bool damage =
      std::any_of(a.Findings.begin(), a.Findings.end(), [](const Finding& f) { return f.Damage; });
  return damage ? Verdict::Suspect : Verdict::Converts;
}

std::string_view VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::Converts:
      return "converts";
    case Verdict::Suspect:
      return "suspect";
    case Verdict::Fails:
      return "fails";
  }
  return "";
}

std::string VerdictLine(const Analysis& a) {
  const Verdict verdict = VerdictOf(a);
  std::string line(VerdictName(verdict));
  switch (verdict) {
    case Verdict::Converts:
      return line + ": an image of " + std::to_string(a.ImageBytes.value_or(0)) + " bytes";
    case Verdict::Suspect:
      for (const Finding& f : a.Findings) {
        // The first damaging finding in the list is quoted, so with findings in table order a
        // length message comes before a noise one.
        if (f.Damage) return line + ": " + f.Message;
      }
      break;
    case Verdict::Fails:
      // The last line of output says why it failed; Error serves only where both streams are
      // empty.
      if (!a.Stdout.empty()) return line + ": " + a.Stdout.back();
      if (!a.Stderr.empty()) return line + ": " + a.Stderr.back();
      return line + ": " + a.Error;
  }
  return line;
}

}  // namespace cassdec::info
