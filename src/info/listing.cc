/*
 * Writes a decoded analysis as tab-separated rows and words the notice for a view that runs past
 * the decoder's capacity. Listing picks one table by kind, drops the rows outside the view and
 * lets Where fill the sample and time columns. Row numbers, bit positions and image offsets count
 * from the start of the analysis, whatever the view leaves out. ListingCut is separate from the
 * table, so its notice never mixes with the rows.
 */
#include "info/listing.h"

#include <cstdio>

#include "info/blocks.h"
#include "tape/header.h"

namespace cassdec::info {
namespace {

// The sample, moved by `moved`, and its time, or "-" twice past the
// decoded bits.
std::string Where(std::int32_t sample, std::int64_t moved) {
  // Two dashes, so that a row without a sample still has the same number of columns.
  if (sample < 0) return "-\t-";
  // The sum is made in 64 bits. Sample 500 moved by 1000 is printed as 1500, and its time is that
  // of 1500 too; the callers test the view with the unmoved sample.
  const std::int64_t at = sample + moved;
  char text[48];
  std::snprintf(text, sizeof text, "%lld\t%.6f", static_cast<long long>(at),
                static_cast<double>(at) / RecordingRate);
  return text;
}

}  // namespace

std::vector<std::string> Listing(const Analysis& a, ListingKind kind, std::int64_t moved) {
  std::vector<std::string> out;
  // An analysis that was not decoded gives no lines at all, while a decoded one with nothing in
  // view still gives its heading. The bits and the image are dereferenced only after this.
  if (!a.Decoded()) return out;
  const CycleTrace& cycles = a.Trace.Cycles;
  switch (kind) {
    case ListingKind::Cycles:
      out.emplace_back("cycle\tbit\tcount\tsample\tseconds");
      for (std::size_t i = 0; i < cycles.Count.size(); ++i) {
        if (!a.View.Contains(cycles.Start[i])) continue;
        // Cycle i carries bit i, so one index serves the counts, the starts and the bits.
        out.push_back(std::to_string(i) + "\t" + std::to_string(a.Bits->Bits[i]) + "\t" +
                      std::to_string(cycles.Count[i]) + "\t" + Where(cycles.Start[i], moved));
      }
      break;
    case ListingKind::Bits:
      out.emplace_back("bit\tvalue\tsample\tseconds");
      for (std::size_t i = 0; i < cycles.Count.size(); ++i) {
        if (!a.View.Contains(cycles.Start[i])) continue;
        out.push_back(std::to_string(i) + "\t" + std::to_string(a.Bits->Bits[i]) + "\t" +
                      Where(cycles.Start[i], moved));
      }
      break;
    case ListingKind::Bytes: {
      out.emplace_back("offset\tvalue\tbit\tsample\tseconds");
      const std::vector<std::int32_t> bits = BitsOfImageBytes(a);
      for (std::size_t i = 0; i < bits.size(); ++i) {
        // bits[i] is the bit position of image byte i. A negative sample still yields a row if the
        // view takes in the file's end, with dashes for its position.
        const std::int32_t sample = SampleOfBit(a, bits[i]);
        if (!a.View.Contains(sample >= 0 ? sample : a.FileSize)) continue;
        char value[8];
        std::snprintf(value, sizeof value, "%02X", a.Image->Bytes[i]);
        out.push_back(std::to_string(i) + "\t" + value + "\t" + std::to_string(bits[i]) + "\t" +
                      Where(sample, moved));
      }
      break;
    }
    case ListingKind::Blocks: {
      out.emplace_back(
          "number\tread\treal\tleader_bit\tleader_zeros\tstart_byte_bit\tfirst_"
          "bit\tbytes\tnoise\tmerged\tnear\t"
          "flipped\tdead_zone\tsample\tseconds\thex");
      // The image offset of the current block's first byte. It starts after the header block and
      // grows by each block's bytes.
      std::int32_t offset = HeaderBlockSize;
      for (const BlockDetail& b : BlockDetails(a)) {
        // The row's sample is that of the start byte, not of the leader or the first body byte,
        // and it also decides whether the row is in view.
        const std::int32_t sample = SampleOfBit(a, b.StartByte);
        std::string hex;
        for (std::int32_t i = 0; i < b.Bytes; ++i) {
          char value[4];
          std::snprintf(value, sizeof value, "%02X",
                        a.Image->Bytes[static_cast<std::size_t>(offset) + static_cast<std::size_t>(i)]);
          hex += value;
        }
        // This comes before the view test: a block that is skipped still takes up its bytes, and
        // the hex of later blocks would otherwise be read from the wrong place.
        offset += b.Bytes;
        if (!a.View.Contains(sample >= 0 ? sample : a.FileSize)) continue;
        std::string line;
        // The order must match the heading: these 13 numbers, then sample, seconds and hex. The
        // list needs a single element type, so the narrower fields are widened to 64 bits.
        for (const std::int64_t v :
             {std::int64_t{b.Number}, std::int64_t{b.Read}, std::int64_t{b.Real ? 1 : 0},
              std::int64_t{b.LeaderBit}, std::int64_t{b.LeaderBits}, std::int64_t{b.StartByte},
              std::int64_t{b.FirstBit}, std::int64_t{b.Bytes}, b.Noise, b.Merged, b.Near, b.Flipped,
              b.DeadStretches}) {
          line += std::to_string(v) + "\t";
        }
        line += Where(sample, moved);
        line += '\t';
        line += hex;
        out.push_back(line);
      }
      break;
    }
  }
  return out;
}

std::string ListingCut(const Analysis& a) {
  // No notice for the whole recording, where nothing lies past the capacity, or where the view
  // ends by then. With the capacity ending at 1000, a view of 200 to 900 gives none, 200 to 1500
  // gives the second message and 1200 to 1500 the first. The test for empty slices also guards
  // back() below.
  if (a.View.Whole() || a.Past.First < 0 || a.View.End <= a.Past.First || a.Slices.empty()) return "";
  const std::string capacity = "cassdec's capacity of " + std::to_string(BitCapacity) + " bits ends";
  if (a.View.First >= a.Past.First) {
    return "nothing listed: " + capacity + " at " + TimeOf(a.Past.First) +
           ", before the part asked for (--svg draws it)";
  }
  const Slice& last = a.Slices.back();
  return "the listing stops at " + TimeOf(a.Past.First) + ", where " + capacity +
         "; the part asked for goes on to " + TimeOf(last.First + last.Samples) + " (--svg draws it)";
}

}  // namespace cassdec::info
