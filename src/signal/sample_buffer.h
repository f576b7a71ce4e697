#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace cassdec {

struct KnownMid;

// How a buffer's bytes are given back: freed, or handed to `Unmap` with
// their length when the host mapped a file there.
struct SampleRelease {
  void (*Unmap)(std::uint8_t* bytes, std::size_t length) = nullptr;
  std::size_t Length = 0;
  void operator()(std::uint8_t* bytes) const {
    if (Unmap != nullptr) {
      Unmap(bytes, Length);
    } else {
      std::default_delete<std::uint8_t[]>()(bytes);
    }
  }
};

// The whole input file, header included. Samples are bytes WavHeaderSize to
// Size - 1; demodulation reads them and never writes them (a mapped file's
// bytes are read-only). Where the host reads the file ahead of the pass,
// `Known` tells which of its chunks hold mid samples only (by file index;
// signal/known_mid.h); it outlives the buffer.
struct SampleBuffer {
  std::unique_ptr<std::uint8_t[], SampleRelease> Bytes;
  std::int32_t Size = 0;
  const KnownMid* Known = nullptr;
};

// A buffer of `size` bytes whose contents are left for the caller to fill.
SampleBuffer AllocateSampleBuffer(std::int32_t size);

// A buffer holding a copy of `bytes`, which must fit in Size.
SampleBuffer CopyToSampleBuffer(std::span<const std::uint8_t> bytes);

// The samples of the file `file` (its bytes, header included) from file
// index `from` on, as a buffer that demodulation reads as a whole file: its
// first sample at the header's end. The bytes stay the caller's, and only
// those from WavHeaderSize on are read.
SampleBuffer SamplesFrom(std::span<const std::uint8_t> file, std::int32_t from);

}  // namespace cassdec
