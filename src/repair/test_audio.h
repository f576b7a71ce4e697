#pragma once

// Test support for the repair: recordings in the formats users have, built
// byte by byte, and what the decoder makes of an 8-bit one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "repair/chain.h"
#include "repair/judge.h"
#include "tapegen/sampled.h"
#include "tapegen/tape.h"

namespace cassdec::repair::test {

// 8-bit samples as floats, full scale 1: 128 is 0.
inline std::vector<float> Floats(std::span<const std::uint8_t> samples) {
  std::vector<float> f;
  for (const std::uint8_t s : samples) f.push_back((static_cast<float>(s) - 128) / 128);
  return f;
}

enum class Encoding { Unsigned8, Int16, Int24, Int32, Float32 };

struct PcmLayout {
  Encoding Samples = Encoding::Int16;
  int Channels = 1;
  int Rate = 44100;
  bool Extensible = false;  // WAVE_FORMAT_EXTENSIBLE, with the PCM or float sub-format
};

inline void Put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline int BytesOf(Encoding e) {
  switch (e) {
    case Encoding::Unsigned8:
      return 1;
    case Encoding::Int16:
      return 2;
    case Encoding::Int24:
      return 3;
    default:
      return 4;
  }
}

// A WAV file of `frames`, each the samples of every channel in turn.
inline std::vector<std::uint8_t> PcmWav(const std::vector<float>& interleaved, PcmLayout layout) {
  const int width = BytesOf(layout.Samples);
  std::vector<std::uint8_t> data;
  for (const float v : interleaved) {
    const double c = std::clamp(static_cast<double>(v), -1.0, 1.0);
    switch (layout.Samples) {
      case Encoding::Unsigned8:
        Put(data, static_cast<std::uint8_t>(std::lround(std::min(c * 128, 127.0)) + 128), 1);
        break;
      case Encoding::Int16:
        Put(data, static_cast<std::uint64_t>(std::lround(std::min(c * 32768, 32767.0))), 2);
        break;
      case Encoding::Int24:
        Put(data, static_cast<std::uint64_t>(std::lround(std::min(c * 8388608, 8388607.0))), 3);
        break;
      case Encoding::Int32:
        Put(data, static_cast<std::uint64_t>(std::llround(std::min(c * 2147483648.0, 2147483647.0))), 4);
        break;
      case Encoding::Float32: {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        Put(data, bits, 4);
        break;
      }
    }
  }
  const bool isFloat = layout.Samples == Encoding::Float32;
  std::vector<std::uint8_t> fmt;
  Put(fmt, layout.Extensible ? 0xFFFE : isFloat ? 3 : 1, 2);
  Put(fmt, static_cast<std::uint64_t>(layout.Channels), 2);
  Put(fmt, static_cast<std::uint64_t>(layout.Rate), 4);
  Put(fmt,
      static_cast<std::uint64_t>(layout.Rate) * static_cast<std::uint64_t>(layout.Channels) *
          static_cast<std::uint64_t>(width),
      4);
  Put(fmt, static_cast<std::uint64_t>(layout.Channels) * static_cast<std::uint64_t>(width), 2);
  Put(fmt, 8 * static_cast<std::uint64_t>(width), 2);
  if (layout.Extensible) {
    Put(fmt, 22, 2);
    Put(fmt, 8 * static_cast<std::uint64_t>(width), 2);  // valid bits
    Put(fmt, 0, 4);                                      // no channel mask
    Put(fmt, isFloat ? 3 : 1, 2);                        // the sub-format's GUID
    for (const std::uint8_t b :
         {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}) {
      fmt.push_back(b);
    }
  }
  std::vector<std::uint8_t> wav;
  for (const char c : std::string_view("RIFF")) wav.push_back(static_cast<std::uint8_t>(c));
  Put(wav, 4 + 8 + fmt.size() + 8 + data.size(), 4);
  for (const char c : std::string_view("WAVEfmt ")) wav.push_back(static_cast<std::uint8_t>(c));
  Put(wav, fmt.size(), 4);
  wav.insert(wav.end(), fmt.begin(), fmt.end());
  for (const char c : std::string_view("data")) wav.push_back(static_cast<std::uint8_t>(c));
  Put(wav, data.size(), 4);
  wav.insert(wav.end(), data.begin(), data.end());
  return wav;
}

// Two channels: a ramp from -0.75 up, and the same at half the level and
// inverted, so that each channel and the mix differ.
inline std::vector<float> TwoChannels(int frames) {
  std::vector<float> interleaved;
  for (int i = 0; i < frames; ++i) {
    const float v = -0.75F + 1.5F * static_cast<float>(i) / static_cast<float>(frames);
    interleaved.push_back(v);
    interleaved.push_back(-v / 2);
  }
  return interleaved;
}

inline void ExpectSignal(const std::vector<float>& got, const std::vector<float>& interleaved, int channel,
                         double tolerance) {
  ASSERT_EQ(got.size(), interleaved.size() / 2);
  for (std::size_t i = 0; i < got.size(); ++i) {
    const float a = interleaved[2 * i], b = interleaved[2 * i + 1];
    const float want = channel == MixOfChannels ? (a + b) / 2 : channel == 0 ? a : b;
    ASSERT_NEAR(got[i], want, tolerance) << "frame " << i << " of channel " << channel;
  }
}

// The image the decoder reads from an 8-bit WAV file's bytes.
inline std::vector<std::uint8_t> ImageOf(std::span<const std::uint8_t> wav) {
  const Decoded d = DecodeWav(wav);
  const auto bytes = StoredBytes(*d.Image);
  return {bytes.begin(), bytes.end()};
}

// The image when decoding succeeds, nothing when it fails.
inline std::vector<std::uint8_t> Converts(std::span<const std::uint8_t> wav) {
  const Decoded d = DecodeWav(wav);
  if (d.Failed) return {};
  const auto bytes = StoredBytes(*d.Image);
  return {bytes.begin(), bytes.end()};
}

// A type B tape of a header and three blocks, sampled as a deck plays it.
inline tapegen::Tape BlockTape() {
  return {.Header = tapegen::HeaderBlock('B', "REPAIR", 0, 700), .Body = tapegen::PseudoRandomBytes(768)};
}

// BlockTape from a deck 20% fast, as a 48 kHz 16-bit stereo recording
// whose second channel holds hum: cassdec refuses its format, and the speed
// would make its image wrong anyway; the repair converts it, resampling and
// taking the first channel.
inline std::vector<std::uint8_t> FastStereo() {
  const tapegen::Signal fast = tapegen::RenderSampledTape(BlockTape(), {.Speed = 1.2 * 44100.0 / 48000});
  std::vector<float> interleaved;
  for (const float v : Floats(fast.Samples)) {
    interleaved.push_back(v);
    interleaved.push_back(0.5F *
                          static_cast<float>(std::sin(static_cast<double>(interleaved.size()) * 0.0033)));
  }
  return PcmWav(interleaved, {.Samples = Encoding::Int16, .Channels = 2, .Rate = 48000});
}

// `n` samples of loud noise, the same for the same seed.
inline std::vector<std::uint8_t> NoiseSamples(std::size_t n, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> noise(n);
  for (std::uint8_t& v : noise) v = static_cast<std::uint8_t>(random() % 200 + 28);
  return noise;
}

// A bit of a tape's TapeBits drawn as a cycle of its own shape.
struct Redrawn {
  std::size_t Bit;
  tapegen::CycleShape Shape;
};

// A type B tape's cycles as RenderTape draws them, but for the bits redrawn.
inline std::vector<std::uint8_t> RedrawnSamples(const tapegen::Tape& tape, std::span<const Redrawn> redrawn) {
  const std::vector<std::uint8_t> bits = tapegen::TapeBits(tape);
  tapegen::Signal signal;
  std::size_t next = 0;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    const Redrawn* r = nullptr;
    for (const Redrawn& each : redrawn) r = each.Bit == i ? &each : r;
    if (r != nullptr) {
      signal.Cycle(r->Shape);
      ++next;
    } else {
      signal.Bit(bits[i], tape.Lengths);
    }
  }
  EXPECT_EQ(next, redrawn.size()) << "every redrawn bit lies on the tape";
  return signal.Mid(4).Samples;
}

// `n` bits of value `bit` inside the blocks of a type B tape after its
// header block (past each start byte), spread over them in turn, none
// twice.
inline std::vector<std::size_t> BitsInData(const tapegen::Tape& tape, std::uint8_t bit, std::size_t n) {
  const std::vector<std::uint8_t> bits = tapegen::TapeBits(tape);
  constexpr std::size_t blockBits = std::size_t{8} * 256;
  const std::size_t section = static_cast<std::size_t>(tape.LeaderBits) + 8 + blockBits;
  const std::size_t blocks = (bits.size() - static_cast<std::size_t>(tape.TailBits)) / section - 1;
  std::vector<std::size_t> found;
  for (std::size_t j = 0; j < n; ++j) {
    const std::size_t start = (1 + j % blocks) * section + section - blockBits;
    std::size_t at = start + (100 + 149 * (j / blocks)) % 1900;
    while (bits[at] != bit || std::find(found.begin(), found.end(), at) != found.end()) ++at;
    EXPECT_LT(at, start + blockBits) << "too many bits for the blocks";
    found.push_back(at);
  }
  return found;
}

// A chain that takes every step, on the second channel, for tests that
// check how each step is named.
inline Chain EveryStep(double gain) {
  return {{StepKind::Channel, 1},   {StepKind::Offset, 0.0625}, {StepKind::Speed, 0.8333},
          {StepKind::Highpass, 10}, {StepKind::Lowpass, 5000},  {StepKind::Bandpass, 1950, 3000},
          {StepKind::Gain, gain},   {StepKind::Invert, 1},      {StepKind::TrimFrom, 1200},
          {StepKind::TrimTo, 99000}};
}

}  // namespace cassdec::repair::test
