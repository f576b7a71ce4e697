// Micro-benchmarks of the cycle pass and the start-byte search, on
// recordings made by the tape generator. Rates are in samples (or bit
// positions) per second.

#include <benchmark/benchmark.h>

#include <memory>

#include "signal/demodulate.h"
#include "signal/wav_header.h"
#include "tape/byte_reader.h"
#include "tapegen/sampled.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"

namespace {

using namespace cassdec;

// A 'B' program of 200 blocks, as a whole WAV file.
const std::vector<std::uint8_t>& FullTape() {
  static const std::vector<std::uint8_t> wav =
      tapegen::TapeWav({.Header = tapegen::HeaderBlock('B', "BENCH"),
                        .Body = tapegen::PseudoRandomBytes(std::size_t{200} * 256)});
  return wav;
}

// The same program as a sampled tape has it: sine-shaped cycles whose level
// drifts and whose lengths jitter, with dead-zone samples at the crossings.
const std::vector<std::uint8_t>& SampledTape() {
  static const std::vector<std::uint8_t> wav = tapegen::WavFile(
      tapegen::RenderSampledTape({.Header = tapegen::HeaderBlock('B', "BENCH"),
                                  .Body = tapegen::PseudoRandomBytes(std::size_t{200} * 256)},
                                 {})
          .Samples);
  return wav;
}

// Ten seconds of dead-zone hiss.
const std::vector<std::uint8_t>& Hiss() {
  static const std::vector<std::uint8_t> wav = tapegen::WavFile(tapegen::Signal().Hiss(441000).Samples);
  return wav;
}

void CountSamples(benchmark::State& state, std::size_t fileSize) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fileSize - WavHeaderSize));
}

void BM_LevelBits(benchmark::State& state) {
  const std::vector<std::uint8_t>& wav = FullTape();
  for (auto _ : state) {
    std::uint32_t any = 0;
    for (std::size_t at = WavHeaderSize; at + 32 <= wav.size(); at += 32) {
      const LevelBits bits = LevelBitsOf32(wav.data() + at);
      any ^= bits.High ^ bits.NotLow;
    }
    benchmark::DoNotOptimize(any);
  }
  CountSamples(state, FullTape().size());
}
BENCHMARK(BM_LevelBits);

void Demodulate(benchmark::State& state, const std::vector<std::uint8_t>& wav,
                LevelClassifier use = LevelClassifier::Best) {
  const auto bits = std::make_unique<BitStream>();
  for (auto _ : state) {
    state.PauseTiming();
    SampleBuffer samples = CopyToSampleBuffer(wav);
    state.ResumeTiming();
    benchmark::DoNotOptimize(DemodulateBits(std::move(samples), *bits, nullptr, use));
  }
  CountSamples(state, wav.size());
}

void BM_DemodulateTape(benchmark::State& state) { Demodulate(state, FullTape()); }
BENCHMARK(BM_DemodulateTape);

void BM_DemodulateSampledTape(benchmark::State& state) { Demodulate(state, SampledTape()); }
BENCHMARK(BM_DemodulateSampledTape);

void BM_DemodulateSampledTapeBaseline(benchmark::State& state) {
  Demodulate(state, SampledTape(), LevelClassifier::Baseline);
}
BENCHMARK(BM_DemodulateSampledTapeBaseline);

void BM_DemodulateHiss(benchmark::State& state) { Demodulate(state, Hiss()); }
BENCHMARK(BM_DemodulateHiss);

void BM_FindStartByte(benchmark::State& state) {
  // Zero bits with one start byte at the very end: the search reads them all.
  auto bits = std::make_unique<BitStream>();
  bits->N = BitCapacity;
  std::fill(bits->Bits.begin(), bits->Bits.end(), 0);
  const auto last = static_cast<std::size_t>(SearchBound(*bits));
  for (std::size_t k = 0; k < 7; ++k) bits->Bits[last + k] = 1;
  for (auto _ : state) benchmark::DoNotOptimize(FindStartByte(*bits, 0));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * (BitCapacity - 16));
}
BENCHMARK(BM_FindStartByte);

}  // namespace
