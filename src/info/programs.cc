/*
 * Splits a recording into its programs and judges each from its own stretch of samples. ProgramsOf
 * drives it: FindPrograms gives the places, SliceOf puts a new header before a view of each
 * place's samples, AnalyseSlice decodes that, and ProgramFrom turns the result into a Program
 * placed in the whole recording. The views point into the caller's bytes, so those must outlive
 * every slice.
 */
#include "info/programs.h"

#include <algorithm>
#include <vector>

#include "front/output_path.h"
#include "signal/wav_header.h"
#include "tape/header.h"
#include "tape/programs.h"

namespace cassdec::info {

bool Program::Signed() const {
  // Without a header this is false before the iterators are touched.
  return Header && std::all_of(Header->begin(), Header->begin() + HeaderSignatureSize,
                               [](std::uint8_t b) { return b == HeaderSignature; });
}

SliceFile SliceOf(std::span<const std::uint8_t> file, const ProgramPlace& place) {
  SliceFile slice;
  // First and End are indexes into the file, End exclusive, and must lie within it in that order:
  // subspan checks neither.
  slice.Samples =
      file.subspan(static_cast<std::size_t>(place.First), static_cast<std::size_t>(place.End - place.First));
  WriteWavHeader(slice.Header, static_cast<std::uint32_t>(slice.Samples.size()));
  slice.First = place.First;
  return slice;
}

std::vector<std::uint8_t> SliceWav(std::span<const std::uint8_t> file, const ProgramPlace& place) {
  return SliceOf(file, place).Joined();
}

namespace {

// The program's figures from its slice's analysis `a`, its positions moved
// from the slice's samples to the whole recording's.
Program ProgramFrom(const Analysis& a, std::int32_t number, const ProgramPlace& place, std::string file) {
  Program p;
  p.Number = number;
  p.Place = place;
  p.File = std::move(file);
  if (a.HeaderRead()) {
    p.Header.emplace();
    std::copy_n(a.Image->Bytes.begin(), p.Header->size(), p.Header->begin());
  }
  p.Sections = a.Trace.Sections;
  p.Judged = VerdictOf(a);
  p.VerdictLine = VerdictLine(a);
  p.Findings = a.Findings;
  for (Finding& f : p.Findings) {
    f.Program = number;
    // A slice's index counts its own header, so index WavHeaderSize becomes place.First. A
    // negative Sample stays as it is.
    if (f.Sample >= 0) f.Sample += place.First - WavHeaderSize;
  }
  p.Stdout = a.Stdout;
  p.Stderr = a.Stderr;
  p.ExitStatus = a.ExitStatus;
  p.ImageBytes = a.ImageBytes;
  return p;
}

}  // namespace

std::vector<Program> ProgramsOf(std::span<const std::uint8_t> file, const std::string& name,
                                const SliceSink& slice) {
  std::vector<Program> programs;
  const std::vector<ProgramPlace> places = FindPrograms(file);
  for (const ProgramPlace& place : places) {
    // Numbers start at 1, which leaves 0 free for ProgramAt to mean none.
    const auto number = static_cast<std::int32_t>(programs.size()) + 1;
    // The slice is analysed, and handed on, where its samples lie: no copy
    // of them is made.
    const SliceFile wav = SliceOf(file, place);
    const std::string_view programName(reinterpret_cast<const char*>(place.Name.data()), place.Name.size());
    std::string path = SplitPath(name, PathSeparators, number, programName);
    Analysis a = AnalyseSlice(wav, path);
    // Both arguments end with this pass of the loop, so a sink must copy what it keeps.
    if (slice) slice(a, wav);
    programs.push_back(ProgramFrom(a, number, place, path));
  }
  return programs;
}

std::int32_t ProgramAt(const std::vector<Program>& programs, std::int64_t at) {
  for (const Program& p : programs) {
    if (at >= p.Place.First && at < p.Place.End) return p.Number;
  }
  return 0;
}

}  // namespace cassdec::info
