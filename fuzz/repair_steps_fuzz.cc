// Feeds arbitrary bytes to the repair's parts one at a time, apart from the
// search, so that each input takes a fraction of a millisecond: the first
// bytes make a chain of steps, the rest are a recording, opened by the
// reader (libsndfile's, or the own WAV reader's in repair_steps_own_fuzz)
// and read a piece at a time from each channel and the mix. The chain is
// applied to the first frames read, or to a short tone where the bytes are
// no recording, shaped, quantised and described as the user and sox read it.
// Traps when a read gives samples that are no numbers or more than asked,
// or what is rendered is not the 8-bit WAV that cassdec reads.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

#include "repair/chain.h"
#include "repair/sox_command.h"
#include "signal/wav_header.h"

namespace {

using namespace cassdec;
using repair::StepKind;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr std::size_t MostFrames = 2048;  // read of each source, shaped

// A figure from two bytes, within [low, high].
double Between(std::uint16_t raw, double low, double high) { return low + (high - low) * raw / 65535.0; }

// Up to 8 steps, 3 bytes each after the count: the kind and its figure,
// within the range a repair gives that kind.
repair::Chain ChainOf(std::span<const std::uint8_t>& bytes, int channels) {
  repair::Chain chain;
  if (bytes.empty()) return chain;
  const std::size_t count = std::min<std::size_t>(bytes[0] % 9, (bytes.size() - 1) / 3);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* at = &bytes[1 + 3 * i];
    const auto raw = static_cast<std::uint16_t>(at[1] | at[2] << 8);
    const auto kind = static_cast<StepKind>(at[0] % 12);
    repair::Step step{.Kind = kind};
    switch (kind) {
      case StepKind::Channel:
        step.Figure = raw % (channels + 1) - 1;
        break;
      case StepKind::Offset:
        step.Figure = Between(raw, -1, 1);
        break;
      case StepKind::Speed:
        // One of 16 speeds, so that the resamplers' tables, made once for
        // each ratio, are mostly made already.
        step.Figure = Between(static_cast<std::uint16_t>(raw % 16 * 4369), 0.5, 2);
        break;
      case StepKind::Highpass:
      case StepKind::Lowpass:
        step.Figure = Between(raw, 1, 20000);
        break;
      case StepKind::Bandpass:
        step.Figure = Between(raw, 100, 10000);
        step.Width = Between(static_cast<std::uint16_t>(raw * 31), 10, 5000);
        break;
      case StepKind::Gain:
        step.Figure = Between(raw, 0.01, 100);
        break;
      case StepKind::Invert:
        step.Figure = raw & 1;
        break;
      case StepKind::Turn:
      case StepKind::TrimFrom:
      case StepKind::TrimTo:
        step.Figure = raw % 10000;
        break;
      case StepKind::Tail:
        // Up to 16 bits, each of a cycle of 1 to 64 samples.
        step.Figure = raw % 17;
        step.Width = 1 + raw / 17 % 64;
        break;
    }
    chain = repair::With(std::move(chain), step);
  }
  bytes = bytes.subspan(1 + 3 * count);
  return chain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  repair::Chain chain = ChainOf(bytes, 32);
  repair::OpenedAudio opened = repair::OpenAudio(bytes);
  std::vector<float> signal;
  double rate = 44100;
  int channels = 1;
  if (opened.Audio == nullptr) {
    Require(!opened.Error.empty());
    static const std::vector<float> tone = [] {
      std::vector<float> t;
      for (std::size_t i = 0; i < 1024; ++i) t.push_back(0.5F * static_cast<float>(std::sin(0.4 * i)));
      return t;
    }();
    signal = tone;
  } else {
    repair::AudioInput& audio = *opened.Audio;
    const repair::AudioFormat& format = FormatOf(audio);
    Require(format.Rate >= repair::LeastRate && format.Rate <= repair::MostRate);
    Require(format.Channels >= 1 && format.Channels <= repair::MostChannels);
    Require(format.Frames <= repair::MostDecodedSamples / format.Channels);
    rate = format.Rate;
    channels = format.Channels;
    std::vector<float> piece(1000);
    for (int channel = repair::MixOfChannels; channel < std::min(channels, 3); ++channel) {
      if (!repair::RewindAudio(audio)) break;  // a damaged file the decoder cannot seek in
      std::vector<float> read;
      while (read.size() < MostFrames) {
        const std::size_t got = repair::ReadFrames(audio, channel, piece);
        Require(got <= piece.size());
        if (got == 0) break;
        read.insert(read.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
      }
      for (const float v : read) Require(std::isfinite(v));
      if (channel == repair::ChannelOf(chain) || signal.empty()) signal = std::move(read);
    }
  }
  for (const std::string& line : repair::DescribeSteps(chain, channels)) Require(!line.empty());
  const std::vector<float> shaped = repair::Shape(signal, rate, chain);
  const std::vector<std::uint8_t> wav = repair::WavOf(shaped, chain);
  // No more samples than were shaped, but for a tail's: two silent cycles
  // around its bits.
  const repair::Step* tail = repair::Find(chain, StepKind::Tail);
  const std::size_t tailSamples = tail == nullptr || tail->Figure <= 0
                                      ? 0
                                      : static_cast<std::size_t>(std::max(2.0, std::round(tail->Width))) *
                                            (static_cast<std::size_t>(tail->Figure) + 2);
  Require(wav.size() >= WavHeaderSize && wav.size() <= WavHeaderSize + shaped.size() + tailSamples);
  Require(HasSupportedFormat(std::span(wav).first<WavHeaderSize>()));
  // A sox command for every chain but one with a step no sox effect makes.
  const std::vector<std::string> sox = repair::SoxCommand(chain, channels, "in.wav", "out.wav");
  Require(sox.empty() == !std::all_of(chain.begin(), chain.end(), repair::HasSoxEffect));
  return 0;
}
