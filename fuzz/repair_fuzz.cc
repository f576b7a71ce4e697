// Feeds arbitrary bytes, as the contents of a recording in any format,
// through the repair's reading (libsndfile's input path, or the own WAV
// reader's in repair_own_fuzz), each channel and the mix, and, for short
// recordings, the whole search and its rendering.
// Traps when a read gives samples that are no numbers or more than asked,
// or a rendered file is not the 8-bit WAV that cassdec reads.

#include <cmath>
#include <cstdint>
#include <span>

#include "repair/search.h"
#include "signal/wav_header.h"

namespace {

using namespace cassdec;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// What a rendered file must be: a 44-byte header that cassdec accepts and
// that counts the samples after it.
void RequireWav(const std::vector<std::uint8_t>& wav) {
  Require(wav.size() >= WavHeaderSize);
  Require(HasSupportedFormat(std::span(wav).first<WavHeaderSize>()));
  const std::uint32_t data =
      wav[40] | (wav[41] << 8) | (wav[42] << 16) | (static_cast<std::uint32_t>(wav[43]) << 24);
  Require(data == wav.size() - WavHeaderSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  repair::OpenedAudio opened = repair::OpenAudio(std::span(data, size));
  if (opened.Audio == nullptr) {
    Require(!opened.Error.empty());
    return 0;
  }
  repair::AudioInput& audio = *opened.Audio;
  const repair::AudioFormat& format = FormatOf(audio);
  Require(format.Rate > 0 && format.Channels > 0);
  for (int channel = repair::MixOfChannels; channel < std::min(format.Channels, 4); ++channel) {
    const std::vector<float> signal = repair::ReadSignal(audio, channel, 4096);
    Require(signal.size() <= 4096);
    for (const float v : signal) Require(std::isfinite(v));
  }
  // The search on recordings of up to half a second.
  const double seconds = static_cast<double>(format.Frames) / format.Rate;
  if (format.Frames > 50000 || seconds > 0.5) return 0;
  const repair::Repair r = repair::FindRepair(audio, repair::JudgeByDecoding, {.PartSeconds = 0.25});
  if (r.Error.empty()) RequireWav(r.Wav);
  return 0;
}
