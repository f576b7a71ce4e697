#pragma once

// Test support: FLAC files of silence written straight, a constant frame of
// 65,535 samples in a few bytes per channel, so that hours of many channels
// take a few KB and no time to make: the shape of a decompression bomb.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace cassdec::repair::test {

struct Bits {
  std::vector<std::uint8_t> Bytes;
  int Free = 0;  // bits still free in the last byte
  void Put(std::uint64_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (Free == 0) {
        Bytes.push_back(0);
        Free = 8;
      }
      --Free;
      Bytes.back() |= static_cast<std::uint8_t>(((value >> i) & 1) << Free);
    }
  }
};

inline std::uint8_t Crc8(const std::uint8_t* data, std::size_t n) {
  std::uint8_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = static_cast<std::uint8_t>(crc & 0x80 ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

inline std::uint16_t Crc16(const std::uint8_t* data, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= static_cast<std::uint16_t>(data[i] << 8);
    for (int b = 0; b < 8; ++b)
      crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

// The frame number as FLAC codes it, in the manner of UTF-8.
inline void PutCoded(Bits& out, std::uint32_t n) {
  if (n < 0x80) return out.Put(n, 8);
  int extra = n < 0x800 ? 1 : n < 0x10000 ? 2 : 3;
  const std::uint32_t lead = (0xFF00U >> (extra + 1)) & 0xFF;
  out.Put(lead | (n >> (6 * extra)), 8);
  for (int i = extra - 1; i >= 0; --i) out.Put(0x80 | ((n >> (6 * i)) & 0x3F), 8);
}

// `frames` frames of 16-bit silence in `channels` channels at `rate`;
// STREAMINFO announces their number unless `announce` is false (0: unknown).
inline std::vector<std::uint8_t> FlacSilence(int rate, int channels, std::int64_t frames,
                                             bool announce = true) {
  constexpr std::uint32_t Block = 65535;
  Bits out;
  for (const char c : {'f', 'L', 'a', 'C'}) out.Put(static_cast<std::uint8_t>(c), 8);
  out.Put(1, 1);  // the last metadata block
  out.Put(0, 7);  // STREAMINFO
  out.Put(34, 24);
  out.Put(Block, 16);
  out.Put(Block, 16);
  out.Put(0, 24);
  out.Put(0, 24);
  out.Put(static_cast<std::uint32_t>(rate), 20);
  out.Put(static_cast<std::uint32_t>(channels - 1), 3);
  out.Put(15, 5);
  out.Put(announce ? static_cast<std::uint64_t>(frames) : 0, 36);
  out.Put(0, 64);
  out.Put(0, 64);  // no MD5
  std::uint32_t number = 0;
  for (std::int64_t done = 0; done < frames; done += Block, ++number) {
    const auto block = static_cast<std::uint32_t>(std::min<std::int64_t>(Block, frames - done));
    const std::size_t start = out.Bytes.size();
    out.Put(0x3FFE, 14);  // sync
    out.Put(0, 2);        // reserved, fixed block size
    out.Put(7, 4);        // block size: 16 bits at the end of the header
    out.Put(0, 4);        // rate: STREAMINFO's
    out.Put(static_cast<std::uint32_t>(channels - 1), 4);
    out.Put(0, 4);  // sample size: STREAMINFO's; reserved
    PutCoded(out, number);
    out.Put(block - 1, 16);
    out.Put(Crc8(out.Bytes.data() + start, out.Bytes.size() - start), 8);
    for (int c = 0; c < channels; ++c) out.Put(0, 24);  // a CONSTANT subframe of 0
    out.Put(Crc16(out.Bytes.data() + start, out.Bytes.size() - start), 16);
  }
  return out.Bytes;
}

}  // namespace cassdec::repair::test
