#include "signal/sample_buffer.h"

#include <algorithm>
#include <memory>

#include "signal/wav_header.h"

namespace cassdec {

SampleBuffer AllocateSampleBuffer(std::int32_t size) {
#ifdef __cpp_lib_smart_ptr_for_overwrite
  auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
#else
  // A standard library without it (emscripten's) zeroes the bytes first.
  auto bytes = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size));
#endif
  // The replacement deleter has a null Unmap, so these bytes are freed with delete[].
  return {std::unique_ptr<std::uint8_t[], SampleRelease>(bytes.release()), size};
}

SampleBuffer CopyToSampleBuffer(std::span<const std::uint8_t> bytes) {
  SampleBuffer samples = AllocateSampleBuffer(static_cast<std::int32_t>(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), samples.Bytes.get());
  return samples;
}

namespace {

void KeepBytes(std::uint8_t* /*bytes*/, std::size_t /*length*/) {}

}  // namespace

SampleBuffer SamplesFrom(std::span<const std::uint8_t> file, std::int32_t from) {
  SampleBuffer view;
  // Only indices from WavHeaderSize on are read, and those are the file's.
  view.Bytes = {const_cast<std::uint8_t*>(file.data()) + (from - WavHeaderSize), SampleRelease{KeepBytes, 0}};
  view.Size = static_cast<std::int32_t>(file.size()) - from + WavHeaderSize;
  return view;
}

}  // namespace cassdec
