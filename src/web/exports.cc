/*
 * Runs the analysis, repair and merging of recordings behind a plain C interface and keeps the
 * results for the caller to fetch. Three separate static states hold the last file, the last
 * repair and the last merge, so work on one leaves the others as they were. The getters hand out
 * pointers into these states, valid only until the next call that replaces the state they point
 * into. A file goes first to cassdec_admit, then to cassdec_analyse if that returned 1; a refusal
 * and an analysis both end in Keep. A merge builds up over several calls, and its row exists only
 * after cassdec_merge.
 */
#include "web/exports.h"

#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "front/admit.h"
#include "info/analysis.h"
#include "repair/merge_recording.h"
#include "repair/repair_recording.h"
#include "web/row.h"

namespace {

// One program of a file of several: its slice's row and image.
struct ProgramRow {
  std::string Row;
  // A copy of its own, since the slice's analysis is gone by the time the page asks for the image.
  std::optional<std::vector<std::uint8_t>> Image;
};

struct Current {
  cassdec::info::Analysis Analysis;
  std::string Row;
  std::vector<ProgramRow> Programs;  // where the file holds more than one
};

// The static is built on the first call and keeps its place until the program ends; only its
// contents are replaced.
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

struct CurrentMerge {
  cassdec::repair::TakesRead Read;
  cassdec::repair::MergeReport Merged;
  std::string Row;
};

CurrentMerge& LastMerge() {
  static CurrentMerge current;
  return current;
}

// Makes `analysis` the last one, with its row, and with the rows of its
// programs where it holds more than one.
void Keep(cassdec::info::Analysis analysis, std::vector<ProgramRow> programs = {}) {
  Current& last = Last();
  last.Analysis = std::move(analysis);
  // Made from the stored analysis, since the parameter has been moved from by now.
  last.Row = cassdec::web::RowJson(last.Analysis);
  // A file of one program is described by its own row alone, so any slice row gathered is dropped
  // and cassdec_program_count gives 0.
  if (last.Analysis.Programs.size() < 2) programs.clear();
  last.Programs = std::move(programs);
}

// The image of `a`, as cassdec writes it, where it writes one.
std::optional<std::vector<std::uint8_t>> ImageOf(const cassdec::info::Analysis& a) {
  if (!a.ImageBytes) return std::nullopt;
  const auto* bytes = a.Image->Bytes.data();
  // Copies only the image's own length, not the whole 65536-byte array.
  return std::vector<std::uint8_t>(bytes, bytes + *a.ImageBytes);
}

// Null for an `n` out of range: with three programs, 0 to 2 give a row, -1 and 3 give null.
const ProgramRow* ProgramRowAt(std::int32_t n) {
  const std::vector<ProgramRow>& programs = Last().Programs;
  return n >= 0 && static_cast<std::size_t>(n) < programs.size() ? &programs[static_cast<std::size_t>(n)]
                                                                 : nullptr;
}

void FreeBytes(std::uint8_t* bytes, std::size_t /*length*/) { std::free(bytes); }

}  // namespace

extern "C" {

std::int32_t cassdec_head_size() { return static_cast<std::int32_t>(cassdec::HeadSize); }

int cassdec_admit(const char* name, const std::uint8_t* head, std::int32_t headSize, double size) {
  // `size` comes as a double, which holds whole numbers beyond 32 bits exactly: 2147483648 reaches
  // the check as it is, where an int32 could not hold it.
  std::optional<cassdec::info::Analysis> refused = cassdec::info::Admit(
      name, std::span(head, static_cast<std::size_t>(headSize)), static_cast<std::int64_t>(size));
  if (!refused) {
    // An admitted file has no row yet: until cassdec_analyse runs, cassdec_row gives an empty
    // string and the program count is 0.
    Last() = Current{};
    return 1;
  }
  Keep(std::move(*refused));
  return 0;
}

void cassdec_analyse(const char* name, std::uint8_t* bytes, std::int32_t size) {
  Last() = Current{};  // the last one's memory is free for this one
  // The buffer owns `bytes` from here on and releases them through FreeBytes, because memory from
  // malloc must go back through free, not delete[].
  cassdec::SampleBuffer buffer{std::unique_ptr<std::uint8_t[], cassdec::SampleRelease>(
                                   bytes, cassdec::SampleRelease{FreeBytes, static_cast<std::size_t>(size)}),
                               size};
  // Each program's row is made as its slice is analysed, one slice at a
  // time; a slice's analysis is not kept.
  std::vector<ProgramRow> programs;
  // Holds `programs` by reference, so the vector has to outlive the Analyse call that fills it.
  const cassdec::info::SliceSink slices = [&programs](const cassdec::info::Analysis& slice,
                                                      const cassdec::info::SliceFile& /*wav*/) {
    programs.push_back({cassdec::web::RowJson(slice), ImageOf(slice)});
  };
  cassdec::info::Analysis analysis = cassdec::info::Analyse(std::move(buffer), name, {}, {}, slices);
  Keep(std::move(analysis), std::move(programs));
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
  // A view only: the analysis and the repair both read the caller's bytes in place, so these are
  // freed after both.
  const std::span<const std::uint8_t> recording(bytes, static_cast<std::size_t>(size));
  // The recording as it is, analysed as its row was.
  const cassdec::info::Analysis input =
      cassdec::info::Analyse(cassdec::repair::BorrowedSamples(recording), name);
  last.Repaired = cassdec::repair::RepairRecording(recording, input);
  std::free(bytes);
  last.Row = cassdec::web::RepairJson(last.Repaired);
}

const char* cassdec_repair_row() { return LastRepair().Row.c_str(); }

const std::uint8_t* cassdec_repaired_wav() {
  const auto& wav = LastRepair().Repaired.Wav;
  // An empty vector's data() need not be null, so the null is given explicitly.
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

std::int32_t cassdec_program_count() { return static_cast<std::int32_t>(Last().Programs.size()); }

const char* cassdec_program_row(std::int32_t n) {
  const ProgramRow* program = ProgramRowAt(n);
  return program ? program->Row.c_str() : nullptr;
}

const std::uint8_t* cassdec_program_image(std::int32_t n) {
  const ProgramRow* program = ProgramRowAt(n);
  // Null both for an `n` out of range and for a program that has no image.
  return program && program->Image ? program->Image->data() : nullptr;
}

void cassdec_merge_start(const char* first) {
  CurrentMerge& last = LastMerge();
  // Clears the last merge's result as well as its takes, so the merge getters give nothing until
  // cassdec_merge has run.
  last = CurrentMerge{};
  last.Read = cassdec::repair::StartMerge(first);
}

int cassdec_merge_take(const char* name, std::uint8_t* bytes, std::int32_t size) {
  CurrentMerge& last = LastMerge();
  const std::span<const std::uint8_t> recording(bytes, static_cast<std::size_t>(size));
  bool read = false;
  // Running out of memory ends this take, not the module: `read` stays false, the reason goes into
  // the report, and control still reaches the free below.
  try {
    cassdec::info::Analysis asItIs =
        cassdec::info::Analyse(cassdec::repair::BorrowedSamples(recording), name);
    read = cassdec::repair::ReadTake(last.Read, recording, std::move(asItIs));
  } catch (const std::bad_alloc&) {
    last.Read.Report.Error = std::string(name) + ": out of memory while reading it";
  }
  std::free(bytes);
  return read ? 1 : 0;
}

void cassdec_merge() {
  CurrentMerge& last = LastMerge();
  last.Merged = cassdec::repair::MergeRead(std::move(last.Read));
  // Leaves a fresh, empty state in place of the moved-from one.
  last.Read = {};
  last.Row = cassdec::web::MergeJson(last.Merged);
}

const char* cassdec_merge_row() { return LastMerge().Row.c_str(); }

const std::uint8_t* cassdec_merged_wav() {
  const auto& wav = LastMerge().Merged.Merged.Wav;
  // Tied to Written, as the size and the image are, so that a merge that wrote nothing gives null,
  // 0 and null together.
  return LastMerge().Merged.Written && !wav.empty() ? wav.data() : nullptr;
}

std::int32_t cassdec_merged_wav_size() {
  return LastMerge().Merged.Written ? static_cast<std::int32_t>(LastMerge().Merged.Merged.Wav.size()) : 0;
}

const std::uint8_t* cassdec_merged_image() {
  const cassdec::repair::MergeReport& m = LastMerge().Merged;
  return m.Written && m.Result.ImageBytes ? m.Result.Image->Bytes.data() : nullptr;
}

}  // extern "C"
