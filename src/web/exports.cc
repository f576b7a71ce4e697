/*
 * Holds one analysis and one repair between calls, so that the page starts work with one call and
 * fetches the row and the bytes with later ones. Refusals, analyses and read failures go through
 * Keep, which stores an analysis with its JSON; a repair has a slot of its own and leaves the last
 * analysis alone. The pointers handed out lead into these slots, so the page must copy what it
 * needs before the next call that fills or clears the same slot.
 */
#include "web/exports.h"

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "front/admit.h"
#include "info/analysis.h"
#include "repair/repair_recording.h"
#include "web/row.h"

namespace {

struct Current {
  cassdec::info::Analysis Analysis;
  std::string Row;
};

Current& Last() {
  static Current current;
  return current;
}

struct CurrentRepair {
  cassdec::repair::RepairResult Repaired;
  std::string Row;
};

CurrentRepair& LastRepair() {
  static CurrentRepair current;
  return current;
}

// Makes `analysis` the last one, with its row.
void Keep(cassdec::info::Analysis analysis) {
  Current& last = Last();
  last.Analysis = std::move(analysis);
  // Built from the stored analysis, because the parameter has been moved from by now.
  last.Row = cassdec::web::RowJson(last.Analysis);
}

void FreeBytes(std::uint8_t* bytes, std::size_t /*length*/) { std::free(bytes); }

}  // namespace

extern "C" {

std::int32_t cassdec_head_size() { return static_cast<std::int32_t>(cassdec::HeadSize); }

// The size is a double because a file may be larger than an int32 holds: 2147483648 arrives
// exactly and can be refused for its size.
int cassdec_admit(const char* name, const std::uint8_t* head, std::int32_t headSize, double size) {
  std::optional<cassdec::info::Analysis> refused = cassdec::info::Admit(
      name, std::span(head, static_cast<std::size_t>(headSize)), static_cast<std::int64_t>(size));
  if (!refused) {
    // An admitted file has no row yet: until cassdec_analyse runs, cassdec_row gives an empty
    // string, not the row of the file before.
    Last() = Current{};
    return 1;
  }
  Keep(std::move(*refused));
  return 0;
}

void cassdec_analyse(const char* name, std::uint8_t* bytes, std::int32_t size) {
  Last() = Current{};  // the last one's memory is free for this one
  cassdec::SampleBuffer buffer{std::unique_ptr<std::uint8_t[], cassdec::SampleRelease>(
                                   bytes, cassdec::SampleRelease{FreeBytes, static_cast<std::size_t>(size)}),
                               size};
  Keep(cassdec::info::Analyse(std::move(buffer), name));
}

void cassdec_unreadable(const char* name) {
  Keep(cassdec::info::RefusedFile(name, cassdec::Refusal::CannotOpen));
}

void cassdec_out_of_memory(const char* name) {
  Keep(cassdec::info::RefusedFile(name, cassdec::Refusal::IoFailure, -1, {}, cassdec::IoOutOfMemory));
}

const char* cassdec_row() { return Last().Row.c_str(); }

void cassdec_repair(const char* name, std::uint8_t* bytes, std::int32_t size) {
  CurrentRepair& last = LastRepair();
  last = CurrentRepair{};
  const std::span<const std::uint8_t> recording(bytes, static_cast<std::size_t>(size));
  // The recording as it is, analysed as its row was.
  const cassdec::info::Analysis input =
      cassdec::info::Analyse(cassdec::repair::BorrowedSamples(recording), name);
  last.Repaired = cassdec::repair::RepairRecording(recording, input);
  // `recording` is a view of `bytes`, which the repair reads, so the memory is freed only after
  // it.
  std::free(bytes);
  last.Row = cassdec::web::RepairJson(last.Repaired);
}

const char* cassdec_repair_row() { return LastRepair().Row.c_str(); }

const std::uint8_t* cassdec_repaired_wav() {
  const auto& wav = LastRepair().Repaired.Wav;
  // data() of an empty container need not be null, so emptiness is tested to keep the promise of
  // null without a copy.
  return wav.empty() ? nullptr : wav.data();
}

std::int32_t cassdec_repaired_wav_size() {
  return static_cast<std::int32_t>(LastRepair().Repaired.Wav.size());
}

const std::uint8_t* cassdec_repaired_image() {
  const cassdec::info::Analysis& a = LastRepair().Repaired.Repaired;
  return a.ImageBytes ? a.Image->Bytes.data() : nullptr;
}

const std::uint8_t* cassdec_image() {
  const cassdec::info::Analysis& a = Last().Analysis;
  return a.ImageBytes ? a.Image->Bytes.data() : nullptr;
}

}  // extern "C"
