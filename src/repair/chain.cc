#include "repair/chain.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "repair/resample.h"
#include "repair/signal_steps.h"
#include "signal/recording_format.h"
#include "signal/wav_header.h"

namespace cassdec::repair {

namespace {

// Frames read, shaped and quantised at a time.
constexpr std::size_t PieceFrames = std::size_t{1} << 16;

// The steps from the offset to the filters, with what each keeps between
// pieces.
struct Shaper {
  double Offset = 0;
  Resampler Speed;
  std::vector<Biquad> Filters;
  std::vector<bool> Delays;  // of each filter: a lowpass or a band-pass, not the highpass
};

Biquad FilterOf(const Stages::FilterStage& f) {
  switch (f.Kind) {
    case StepKind::Highpass:
      return Highpass(f.Hz, RecordingRate);
    case StepKind::Lowpass:
      return Lowpass(f.Hz, RecordingRate);
    default:
      return Bandpass(f.Hz, f.Width, RecordingRate);
  }
}

Shaper MakeShaper(const Stages& stages, double rate) {
  Shaper s;
  s.Offset = stages.Offset;
  s.Speed = MakeResampler(rate, RecordingRate, stages.Speed);
  for (const Stages::FilterStage& f : stages.Filters) {
    s.Filters.push_back(FilterOf(f));
    s.Delays.push_back(f.Kind != StepKind::Highpass);
  }
  return s;
}

// Shapes one piece (changed in place), appending the result to `out`.
// After the last piece of a whole recording (`end`), the lowpass and the
// band-pass run on over FilterRunOut samples of silence: they delay the
// signal, and a recording that ends with the tape's last cycle would
// otherwise lose that cycle's closing crossing past its end (and a
// stream's last byte with it). The silence follows the highpass, which
// delays nothing and would turn the end of a level it removes into a
// step; and a part of the recording ends inside the tape, where silence
// would make a crossing of its own.
bool ShapePiece(Shaper& s, std::span<float> piece, bool last, bool end, std::vector<float>& out) {
  RemoveOffset(piece, static_cast<float>(s.Offset));
  const std::size_t from = out.size();
  if (!Resample(s.Speed, piece, last, out)) return false;
  bool ranOn = false;
  for (std::size_t i = 0; i < s.Filters.size(); ++i) {
    if (last && end && s.Delays[i] && !ranOn) {
      out.insert(out.end(), FilterRunOut, 0.0F);
      ranOn = true;
    }
    Filter(std::span(out).subspan(from), s.Filters[i]);
  }
  return true;
}

// Gain, polarity (turned again from a sample on, where the chain says so)
// and trim of a shaped piece that starts at output sample `position`,
// quantised onto the end of `wav`; `peak` keeps the largest distance from 0
// of a sample kept.
void AppendSamples(std::span<float> shaped, std::int64_t position, const Stages& stages,
                   std::vector<std::uint8_t>& wav, double& peak) {
  Amplify(shaped, static_cast<float>(stages.Gain));
  if (stages.TurnFrom >= 0) {
    const std::int64_t end = position + static_cast<std::int64_t>(shaped.size());
    for (std::int64_t i = std::max(position, stages.TurnFrom); i < end; ++i)
      shaped[static_cast<std::size_t>(i - position)] = -shaped[static_cast<std::size_t>(i - position)];
  }
  const std::span<float> kept = Trimmed(shaped, position, stages.TrimFrom, stages.TrimTo);
  if (stages.TailBits > 0) peak = std::max(peak, PeakLevel(kept));
  for (const float sample : kept) wav.push_back(Quantise(sample));
}

// The tail after the samples kept, at the level of the loudest of them.
void AppendTail(const Stages& stages, double peak, std::vector<std::uint8_t>& wav) {
  if (stages.TailBits <= 0) return;
  for (const float sample : ZeroBitsTail(stages.TailBits, stages.TailCycle, std::min(peak, 1.0)))
    wav.push_back(Quantise(sample));
}

}  // namespace

std::vector<std::string> DescribeSteps(const Chain& chain, int channels) {
  std::vector<std::string> steps;
  for (const Step& step : chain) {
    std::string text = Describe(step, channels);
    if (!text.empty()) steps.push_back(std::move(text));
  }
  return steps;
}

bool ShapePieces(std::span<const float> signal, double rate, const Chain& chain,
                 const std::function<void(std::span<float>)>& take) {
  Shaper s = MakeShaper(StagesOf(chain), rate);
  std::vector<float> piece, shaped;
  // A piece at a time, each copied to be changed in place: the same result
  // as in one, without a second copy of the whole.
  for (std::size_t at = 0;; at += PieceFrames) {
    const std::span<const float> next =
        signal.subspan(std::min(at, signal.size()))
            .first(std::min(PieceFrames, signal.size() - std::min(at, signal.size())));
    piece.assign(next.begin(), next.end());
    shaped.clear();
    if (!ShapePiece(s, piece, next.empty(), false, shaped)) return false;
    take(shaped);
    if (next.empty()) break;
  }
  return true;
}

std::vector<float> Shape(std::span<const float> signal, double rate, const Chain& chain) {
  std::vector<float> out;
  // Room for the resampler's last piece too, so that the whole is not
  // copied into twice the room at the end.
  const double ratio = RecordingRate / (rate * StagesOf(chain).Speed);
  out.reserve(static_cast<std::size_t>(static_cast<double>(signal.size()) * ratio) + 8192);
  if (!ShapePieces(signal, rate, chain,
                   [&](std::span<float> piece) { out.insert(out.end(), piece.begin(), piece.end()); })) {
    return {};
  }
  return out;
}

WavInPieces StartWav(const Chain& chain, std::size_t samples) {
  WavInPieces w{.Steps = StagesOf(chain), .Wav = std::vector<std::uint8_t>(WavHeaderSize)};
  w.Wav.reserve(WavHeaderSize + samples);
  return w;
}

void AddShaped(WavInPieces& w, std::span<float> shaped) {
  AppendSamples(shaped, w.Position, w.Steps, w.Wav, w.Peak);
  w.Position += static_cast<std::int64_t>(shaped.size());
}

std::vector<std::uint8_t> FinishWav(WavInPieces&& w) {
  AppendTail(w.Steps, w.Peak, w.Wav);
  WriteWavHeader(w.Wav, static_cast<std::uint32_t>(w.Wav.size() - WavHeaderSize));
  return std::move(w.Wav);
}

std::vector<std::uint8_t> WavOf(std::span<const float> shaped, const Chain& chain) {
  WavInPieces w = StartWav(chain, shaped.size());
  std::vector<float> piece;
  for (std::size_t at = 0; at < shaped.size(); at += PieceFrames) {
    const std::span<const float> next = shaped.subspan(at, std::min(PieceFrames, shaped.size() - at));
    piece.assign(next.begin(), next.end());
    AddShaped(w, piece);
  }
  return FinishWav(std::move(w));
}

Rendered Render(AudioInput& audio, const Chain& chain) {
  Rendered r;
  const AudioFormat& format = FormatOf(audio);
  const Stages stages = StagesOf(chain);
  Shaper s = MakeShaper(stages, format.Rate);
  if (s.Speed.Ratio != 1 && !s.Speed.State) {
    r.Error = s.Speed.Error;
    return r;
  }
  if (!RewindAudio(audio)) {
    r.Error = "cannot read the recording";
    return r;
  }
  const double expected = static_cast<double>(format.Frames) * s.Speed.Ratio;
  if (WavHeaderSize + expected > MaxWavFileSize) {
    r.Error = "the result would be too long for a WAV file";
    return r;
  }
  // Room for what the file announces, but no more than twice its size ahead
  // of the samples actually read: a header may announce anything. Where the
  // samples outgrow that (a file that compresses well, as silence does), it
  // grows at once to what was announced, which the reader's budget bounds,
  // so that no doubling holds two large copies at once; past that, by
  // doubling.
  const auto announced = static_cast<std::size_t>(expected) + 65536;
  r.Wav.reserve(
      std::min(announced, static_cast<std::size_t>(2.0 * static_cast<double>(format.Bytes)) + 65536));
  r.Wav.resize(WavHeaderSize);
  std::vector<float> piece(PieceFrames), shaped;
  std::int64_t position = 0;
  double peak = 0;
  for (bool last = false; !last;) {
    piece.resize(PieceFrames);
    piece.resize(ReadFrames(audio, stages.Channel, piece));
    last = piece.empty();
    shaped.clear();
    if (!ShapePiece(s, piece, last, true, shaped)) {
      r = {.Wav = {}, .Error = "cannot resample the recording"};
      return r;
    }
    if (const std::size_t need = r.Wav.size() + shaped.size(); need > r.Wav.capacity())
      r.Wav.reserve(std::max(need, need <= announced ? announced : 2 * r.Wav.capacity()));
    AppendSamples(shaped, position, stages, r.Wav, peak);
    position += static_cast<std::int64_t>(shaped.size());
    if (static_cast<std::int64_t>(r.Wav.size()) > MaxWavFileSize) {
      r = {.Wav = {}, .Error = "the result would be too long for a WAV file"};
      return r;
    }
  }
  if (std::string why = ReadLimit(audio); !why.empty()) {
    r = {.Wav = {}, .Error = "not readable as a recording: " + why};
    return r;
  }
  AppendTail(stages, peak, r.Wav);
  WriteWavHeader(r.Wav, static_cast<std::uint32_t>(r.Wav.size() - WavHeaderSize));
  return r;
}

}  // namespace cassdec::repair
