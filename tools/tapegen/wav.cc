#include "tapegen/wav.h"

#include <string_view>

namespace tapegen {
namespace {

void PutTag(std::vector<std::uint8_t>& out, std::string_view tag) { out.insert(out.end(), tag.begin(), tag.end()); }

void PutLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> WavFile(const std::vector<std::uint8_t>& samples, WavFormat format) {
  const auto dataSize = static_cast<std::uint32_t>(samples.size());
  const std::uint32_t blockAlign = format.Channels * format.BitsPerSample / 8u;
  std::vector<std::uint8_t> out;
  out.reserve(44 + samples.size());
  PutTag(out, "RIFF");
  PutLittleEndian(out, 36 + dataSize, 4);
  PutTag(out, "WAVE");
  PutTag(out, "fmt ");
  PutLittleEndian(out, 16, 4);
  PutLittleEndian(out, 1, 2);  // PCM
  PutLittleEndian(out, format.Channels, 2);
  PutLittleEndian(out, format.Rate, 4);
  PutLittleEndian(out, format.Rate * blockAlign, 4);
  PutLittleEndian(out, blockAlign, 2);
  PutLittleEndian(out, format.BitsPerSample, 2);
  PutTag(out, "data");
  PutLittleEndian(out, dataSize, 4);
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

}  // namespace tapegen
