/*
 * Lists the decoded cycles, bits or image bytes that fall in the view, as tab-separated lines
 * under a heading line. Where supplies the last two columns for all three kinds. An analysis that
 * was not decoded gives an empty list without the heading, while an empty view still gives the
 * heading.
 */
#include "info/listing.h"

#include <cstdio>

namespace cassdec::info {
namespace {

// The sample and its time, or "-" twice past the decoded bits.
std::string Where(std::int32_t sample) {
  if (sample < 0) return "-\t-";
  char text[48];
  std::snprintf(text, sizeof text, "%d\t%.6f", sample, static_cast<double>(sample) / RecordingRate);
  return text;
}

}  // namespace

std::vector<std::string> Listing(const Analysis& a, ListingKind kind) {
  std::vector<std::string> out;
  if (!a.Decoded()) return out;
  const CycleTrace& cycles = a.Trace.Cycles;
  switch (kind) {
    case ListingKind::Cycles:
      out.emplace_back("cycle\tbit\tcount\tsample\tseconds");
      for (std::size_t i = 0; i < cycles.Count.size(); ++i) {
        // Skipping does not renumber: a row keeps its index in the whole recording whatever the
        // view.
        if (!a.View.Contains(cycles.Start[i])) continue;
        // One index serves a cycle and its bit, so Bits must hold at least as many entries as
        // Count.
        out.push_back(std::to_string(i) + "\t" + std::to_string(a.Bits->Bits[i]) + "\t" +
                      std::to_string(cycles.Count[i]) + "\t" + Where(cycles.Start[i]));
      }
      break;
    case ListingKind::Bits:
      out.emplace_back("bit\tvalue\tsample\tseconds");
      for (std::size_t i = 0; i < cycles.Count.size(); ++i) {
        if (!a.View.Contains(cycles.Start[i])) continue;
        out.push_back(std::to_string(i) + "\t" + std::to_string(a.Bits->Bits[i]) + "\t" +
                      Where(cycles.Start[i]));
      }
      break;
    case ListingKind::Bytes: {
      out.emplace_back("offset\tvalue\tbit\tsample\tseconds");
      const std::vector<std::int32_t> bits = BitsOfImageBytes(a);
      for (std::size_t i = 0; i < bits.size(); ++i) {
        const std::int32_t sample = SampleOfBit(a, bits[i]);
        // A byte whose bit has no sample is placed at the file size, so it is listed only if the
        // view contains that position, and Where then prints dashes.
        if (!a.View.Contains(sample >= 0 ? sample : a.FileSize)) continue;
        char value[8];
        std::snprintf(value, sizeof value, "%02X", a.Image->Bytes[i]);
        out.push_back(std::to_string(i) + "\t" + value + "\t" + std::to_string(bits[i]) + "\t" +
                      Where(sample));
      }
      break;
    }
  }
  return out;
}

}  // namespace cassdec::info
