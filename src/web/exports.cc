#include "web/exports.h"

#include <cstdlib>
#include <span>
#include <string>

#include "host/console.h"
#include "host/messages.h"
#include "host/recording_file.h"
#include "info/findings.h"
#include "info/in_memory.h"
#include "repair/in_memory.h"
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

cassdec::info::Analysis& Begin(const char* name) {
  Current& last = Last();
  last = Current{};
  last.Analysis.Path = name;
  return last.Analysis;
}

// The findings and the row of the analysis that Begin started.
void Finish() {
  Current& last = Last();
  last.Analysis.Findings = cassdec::info::FindingsFor(last.Analysis);
  last.Row = cassdec::web::RowJson(last.Analysis);
}

void FreeBytes(std::uint8_t* bytes, std::size_t /*length*/) { std::free(bytes); }

}  // namespace

extern "C" {

std::int32_t cassdec_head_size() { return static_cast<std::int32_t>(cassdec::HeadSize); }

int cassdec_admit(const char* name, const std::uint8_t* head, std::int32_t headSize, double size) {
  cassdec::info::Analysis& a = Begin(name);
  const bool admitted = cassdec::info::AdmitRecording(std::span(head, static_cast<std::size_t>(headSize)),
                                                      static_cast<std::int64_t>(size), a);
  if (!admitted) Finish();
  return admitted ? 1 : 0;
}

void cassdec_analyse(const char* name, std::uint8_t* bytes, std::int32_t size) {
  cassdec::info::Analysis& a = Begin(name);
  cassdec::SampleBuffer buffer{std::unique_ptr<std::uint8_t[], cassdec::SampleRelease>(
                                   bytes, cassdec::SampleRelease{FreeBytes, static_cast<std::size_t>(size)}),
                               size};
  cassdec::info::AnalyseRecording(std::move(buffer), a);
  Finish();
}

void cassdec_unreadable(const char* name) {
  cassdec::info::Analysis& a = Begin(name);
  cassdec::info::Refused(cassdec::Substitute(cassdec::UnableToRead, name), a);
  Finish();
}

void cassdec_out_of_memory(const char* name) {
  cassdec::info::Analysis& a = Begin(name);
  cassdec::info::IoFailed(cassdec::IoOutOfMemory, a);
  Finish();
}

const char* cassdec_row() { return Last().Row.c_str(); }

void cassdec_repair(const char* name, std::uint8_t* bytes, std::int32_t size) {
  CurrentRepair& last = LastRepair();
  last = CurrentRepair{};
  const std::span<const std::uint8_t> recording(bytes, static_cast<std::size_t>(size));
  // The recording as it is, analysed as its row was.
  cassdec::info::Analysis input;
  input.Path = name;
  cassdec::info::AnalyseRecording(cassdec::repair::BorrowedSamples(recording), input);
  input.Findings = cassdec::info::FindingsFor(input);
  last.Repaired = cassdec::repair::RepairRecording(recording, input);
  std::free(bytes);
  last.Row = cassdec::web::RepairJson(last.Repaired);
}

const char* cassdec_repair_row() { return LastRepair().Row.c_str(); }

const std::uint8_t* cassdec_repaired_wav() {
  const auto& wav = LastRepair().Repaired.Wav;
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
