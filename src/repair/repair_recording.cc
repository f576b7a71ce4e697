#include "repair/repair_recording.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <new>

#include "front/output_path.h"
#include "info/findings.h"
#include "repair/advice.h"
#include "repair/search.h"
#include "repair/silence.h"
#include "repair/sox_command.h"
#include "repair/vouch.h"
#include "signal/recording_format.h"
#include "tape/body.h"
#include "tape/header.h"

namespace cassdec::repair {
namespace {

// What writing the copy in the format cassdec reads does to a recording in
// `format`, beyond the chain's steps (the channel step tells the mix): the
// resampling and the encoding, each a step of its own.
std::vector<std::string> ConversionSteps(const AudioFormat& format) {
  std::vector<std::string> steps;
  if (format.Rate != static_cast<int>(RecordingRate)) {
    steps.push_back("resampled from " + std::to_string(format.Rate) + " Hz to " +
                    std::to_string(RecordingRate) + " Hz");
  }
  if (!format.Description.ends_with("WAV, 8-bit unsigned PCM")) {
    steps.push_back(format.Description + " written as WAV, 8-bit unsigned PCM");
  }
  return steps;
}

Outcome OutcomeOf(info::Verdict verdict) {
  switch (verdict) {
    case info::Verdict::Converts:
      return Outcome::Converts;
    case info::Verdict::Suspect:
      return Outcome::Suspect;
    case info::Verdict::Fails:
      return Outcome::Fails;
  }
  return Outcome::Fails;
}

// Whether each damage finding on the copy is one the recording as it is
// holds too, word for word: what leaves the copy suspect is the tape's own
// doubt, which no repair takes away, not something the repair did.
bool DoubtIsTheRecordings(const info::Analysis& recording, const info::Analysis& copy) {
  for (const info::Finding& f : copy.Findings) {
    if (!f.Damage) continue;
    const bool held = std::any_of(
        recording.Findings.begin(), recording.Findings.end(),
        [&](const info::Finding& g) { return g.Damage && g.Code == f.Code && g.Message == f.Message; });
    if (!held) return false;
  }
  return true;
}

}  // namespace

Judge JudgeByVerdict(std::string name) {
  return [name = std::move(name)](std::span<const std::uint8_t> wav, Extent extent) {
    if (extent == Extent::Part || !DecodableSize(wav)) return JudgeByDecoding(wav, extent);
    Judged j;
    j.Analysis = std::make_unique<info::Analysis>(AnalyseWav(wav, name));
    if (j.Analysis->Bits == nullptr) {
      j.Decoding = std::make_unique<Decoded>();
      return j;
    }
    Rank& rank = j.Score;
    rank = RankOf(ViewOf(j), extent);
    // The verdict, but a copy that reads marginally, with more than one
    // doubtful cycle inside the data for each block read, is no repair to
    // vouch for: the verdict lets such cycles pass as long as none lies
    // nearer the other bit's peak.
    rank.Verdict = OutcomeOf(info::VerdictOf(*j.Analysis));
    if (rank.Verdict == Outcome::Converts &&
        rank.Doubtful * DataBlockSize > HeaderBlockSize + rank.Progress) {
      rank.Verdict = Outcome::Suspect;
    }
    return j;
  };
}

namespace {

// The recording opened by `open`.
RepairResult RepairOrThrow(const std::function<OpenedAudio()>& open, const info::Analysis& input) {
  const std::string& path = input.Path;
  RepairResult r;
  r.File = OutputPath(path, PathSeparators, ".repaired.wav");
  OpenedAudio opened = open();
  if (opened.Audio == nullptr) {
    r.Error = "not readable as a recording: " + opened.Error;
    return r;
  }
  const AudioFormat& format = FormatOf(*opened.Audio);
  const int channels = format.Channels;
  const Judge judge = JudgeByVerdict(r.File);
  // A recording that converts as it is may be written as the plain
  // conversion that does not convert (below), and only then.
  const bool convertsAsItIs = info::VerdictOf(input) == info::Verdict::Converts;
  Repair repair =
      FindRepair(*opened.Audio, judge, {.RemakeUnconverted = convertsAsItIs}, AdvisedChains(input));
  if (!repair.Error.empty()) {
    r.Error = repair.Error;
    return r;
  }
  // A recording that fails as it is gets a copy that decodes but is
  // suspect, and is called so, where its doubt is the recording's own (a
  // tape whose leaders the spacing rule doubts, with hum after it that the
  // trailing finding's cut takes off) and its bytes are backed.
  const bool failsAsItIs = input.ExitStatus != 0;
  const bool ownDoubt = failsAsItIs && repair.Score.Verdict == Outcome::Suspect &&
                        repair.Analysis != nullptr &&
                        info::VerdictOf(*repair.Analysis) == info::Verdict::Suspect &&
                        DoubtIsTheRecordings(input, *repair.Analysis);
  Backing backing = Backing::Unbacked;
  if (repair.Score.Verdict == Outcome::Converts || ownDoubt)
    backing = BackingOf(*opened.Audio, judge, input, repair);
  // A recording that converts as it is is never made worse: where no chain
  // does better, or none whose bytes are backed, its plain conversion is
  // the copy, and the verdict on the copy is the verdict on the recording.
  if (convertsAsItIs && backing != Backing::Backed && repair.Steps != PlainChain()) {
    repair = RenderWhole(*opened.Audio, judge, PlainChain());
    if (!repair.Error.empty()) {
      r.Error = repair.Error;
      return r;
    }
  }
  // The search gives back a long rendering that does not convert: a
  // suspect copy to be written is made again.
  if (ownDoubt && backing == Backing::Backed && repair.Wav.empty()) {
    repair = RenderWhole(*opened.Audio, judge, repair.Steps);
    if (!repair.Error.empty()) {
      r.Error = repair.Error;
      return r;
    }
  }
  r.Steps = DescribeSteps(repair.Steps, channels);
  const bool asItIs = r.Steps.empty() && convertsAsItIs;
  if (repair.Score.Verdict != Outcome::Converts && !asItIs && !(ownDoubt && backing == Backing::Backed)) {
    if (const std::string silence = SilenceOf(*opened.Audio); !silence.empty()) {
      r.Error = "no repair found: the recording is silent: " + silence;
    } else {
      r.Error = repair.ReadingsAgree
                    ? "no repair found: the best candidate does not convert"
                    : "no repair found: corrections that read the tape cleanly disagree on its bytes";
    }
    return r;
  }
  if (!asItIs && backing != Backing::Backed) {
    r.Error = backing == Backing::LostSignal
                  ? "no repair found: a copy would convert, but its bytes are not backed: inside its data "
                    "a stretch holds no cycle, where the signal was lost, and no repair restores it"
                  : "no repair found: a copy would convert, but its bytes are not backed: where they differ "
                    "from the recording's own reading its cycles were clean, and no reading by another "
                    "method (without the filter, the speed or the gain) gives the same bytes";
    return r;
  }
  for (std::string& step : ConversionSteps(format)) r.Steps.push_back(std::move(step));
  r.Written = true;
  r.Sox = SoxCommand(repair.Steps, channels, path, r.File);
  r.Wav = std::move(repair.Wav);
  if (repair.Analysis != nullptr) r.Repaired = std::move(*repair.Analysis);
  return r;
}

// Running out of memory, or any other failure, ends the repair of this
// recording alone: the next of a batch is still repaired.
RepairResult RepairOrError(const std::function<OpenedAudio()>& open, const info::Analysis& input) {
  std::string error;
  try {
    return RepairOrThrow(open, input);
  } catch (const std::bad_alloc&) {
    error = "out of memory while repairing it";
  } catch (const std::exception& e) {
    error = std::string("the repair failed: ") + e.what();
  }
  RepairResult r;
  r.File = OutputPath(input.Path, PathSeparators, ".repaired.wav");
  r.Error = error;
  return r;
}

}  // namespace

RepairResult RepairRecording(std::span<const std::uint8_t> bytes, const info::Analysis& input) {
  return RepairOrError([&] { return OpenAudio(bytes); }, input);
}

RepairResult RepairRecording(const ByteSource& source, const info::Analysis& input) {
  return RepairOrError([&] { return OpenAudio(source); }, input);
}

}  // namespace cassdec::repair
