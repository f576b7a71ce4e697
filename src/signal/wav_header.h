#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace cassdec {

// The canonical RIFF WAVE header; samples start right after it.
inline constexpr std::int32_t WavHeaderSize = 44;

// Where the canonical header holds the format fields the converter reads
// (16-bit channel count, 32-bit rate, 16-bit bits per sample), and the
// 16-bit format tag before them; all little-endian.
inline constexpr std::size_t WavFormatTagOffset = 20;
inline constexpr std::size_t WavChannelsOffset = 22;
inline constexpr std::size_t WavRateOffset = 24;
inline constexpr std::size_t WavBitsOffset = 34;

// The largest file whose size fits the signed 32-bit Size of the buffer.
inline constexpr std::int64_t MaxWavFileSize = INT32_MAX;

inline constexpr std::string_view InvalidWavFormat = "Invalid WAV format: should be 44100 Hz, 8-bit, mono";

// Writes into the first WavHeaderSize bytes of `header` the canonical header
// of a mono 44,100 Hz 8-bit PCM file holding `samples` bytes of samples.
void WriteWavHeader(std::span<std::uint8_t> header, std::uint32_t samples);

// True when the header announces 1 channel, 44,100 Hz and 8 bits per sample.
// No other field, tag or chunk size is examined.
bool HasSupportedFormat(std::span<const std::uint8_t, WavHeaderSize> header);

}  // namespace cassdec
