// Micro-benchmarks of the cycle pass and the start-byte search, on
// recordings made by the tape generator. Rates are in samples (or bit
// positions) per second.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>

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

// A sampled tape so quiet and so noisy that runs often repeat their level
// across mid samples: many of the block pass's blocks go to the window.
const std::vector<std::uint8_t>& NoisyTape() {
  static const std::vector<std::uint8_t> wav = tapegen::WavFile(
      tapegen::RenderSampledTape({.Header = tapegen::HeaderBlock('B', "BENCH"),
                                  .Body = tapegen::PseudoRandomBytes(std::size_t{200} * 256)},
                                 {.Amplitude = 6, .Jitter = 2, .Noise = 2.5, .Seed = 5})
          .Samples);
  return wav;
}

void Demodulate(benchmark::State& state, const std::vector<std::uint8_t>& wav, CyclePass pass) {
  if (!PassRuns(pass)) {
    state.SkipWithError("this processor does not run the pass");
    return;
  }
  const auto bits = std::make_unique<BitStream>();
  for (auto _ : state) {
    state.PauseTiming();
    SampleBuffer samples = CopyToSampleBuffer(wav);
    state.ResumeTiming();
    benchmark::DoNotOptimize(DemodulateBits(std::move(samples), *bits, nullptr, pass));
  }
  CountSamples(state, wav.size());
}

// Each recording with each pass, side by side: BM_Demodulate/RECORDING/PASS.
// The context names the pass that cassdec runs here.
const bool registered = [] {
  using Recording = const std::vector<std::uint8_t>& (*)();
  const std::pair<const char*, Recording> recordings[] = {
      {"Tape", FullTape}, {"SampledTape", SampledTape}, {"NoisyTape", NoisyTape}, {"Hiss", Hiss}};
  for (const auto& [name, recording] : recordings) {
    for (const CyclePass pass : {CyclePass::Window, CyclePass::WindowAvx2, CyclePass::Blocks,
                                 CyclePass::BlocksAvx2, CyclePass::BlocksBmi2}) {
      benchmark::RegisterBenchmark(
          (std::string("BM_Demodulate/") + name + "/" + std::string(PassName(pass))).c_str(),
          [recording = recording, pass](benchmark::State& state) { Demodulate(state, recording(), pass); });
    }
  }
  benchmark::AddCustomContext("cycle pass", std::string(PassName(PassToRun(CyclePass::Best))));
  return true;
}();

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
