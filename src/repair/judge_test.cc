/*
 * Checks how Better orders two ranks and which cycles RankOf counts as doubtful, each from a table
 * whose row names show up in a failure's trace. The first table compares ranks built by hand. The
 * second decodes one generated tape, then for each row overwrites a single cycle count in its
 * trace and ranks the same decoding again.
 */
#include "repair/judge.h"

#include <gtest/gtest.h>

#include "info/analysis.h"
#include "info/findings.h"
#include "repair/test_audio.h"
#include "tapegen/tape.h"

namespace cassdec::repair {
namespace {

// Pairs of ranks, the better first: each pair differs in one key, or a
// key outweighs every key after it, however those fall.
TEST(Better, RanksByEachKeyInTurn) {
  // The verdict and the counts sit where they can move either way, so a row can vary this rank
  // into a better or a worse one; the two flags can only get worse.
  const Rank base{.Verdict = Outcome::Suspect,
                  .MeetsLength = true,
                  .RegularSpacing = true,
                  .Progress = 500,
                  .Doubtful = 4,
                  .Clean = 1000};
  const auto with = [&](auto change) {
    Rank r = base;
    change(r);
    return r;
  };
  struct Case {
    const char* Name;
    Rank Higher, Lower;
  };
  // In the cost row 500 - 4 = 496 beats 503 - 8 = 495, though fewer bytes were read. In the tie
  // row 502 - 6 is 496 too, so 4 doubtful cycles beat 6 and the loser's 9999 clean ones do not
  // count.
  const Case cases[] = {
      {"converts over suspect", with([](Rank& r) { r.Verdict = Outcome::Converts; }), base},
      {"suspect over fails", base, with([](Rank& r) { r.Verdict = Outcome::Fails; })},
      {"the length met", base, with([](Rank& r) { r.MeetsLength = false; })},
      {"even spacing", base, with([](Rank& r) { r.RegularSpacing = false; })},
      {"more of the body read", with([](Rank& r) { r.Progress = 501; }), base},
      {"fewer doubtful cycles", with([](Rank& r) { r.Doubtful = 3; }), base},
      {"more clean cycles", with([](Rank& r) { r.Clean = 1001; }), base},
      {"the verdict outweighs all after it", with([](Rank& r) { r = {.Verdict = Outcome::Converts}; }),
       with([](Rank& r) { r.Progress = 9999, r.Doubtful = 0, r.Clean = 9999; })},
      {"the length outweighs the spacing and the bytes",
       with([](Rank& r) { r.RegularSpacing = false, r.Progress = 0, r.Clean = 0; }),
       with([](Rank& r) { r.MeetsLength = false, r.Progress = 9999, r.Doubtful = 0; })},
      {"the spacing outweighs the bytes", with([](Rank& r) { r.Progress = 0, r.Doubtful = 100; }),
       with([](Rank& r) { r.RegularSpacing = false, r.Progress = 9999, r.Doubtful = 0; })},
      {"a doubtful cycle costs a byte read: 500 less 4 over 503 less 8", base,
       with([](Rank& r) { r.Progress = 503, r.Doubtful = 8; })},
      {"and where that ties, fewer doubtful cycles", base,
       with([](Rank& r) { r.Progress = 502, r.Doubtful = 6, r.Clean = 9999; })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(Better(c.Higher, c.Lower));
    EXPECT_FALSE(Better(c.Lower, c.Higher));
    // The order is strict: of two equal ranks neither is above the other.
    EXPECT_FALSE(Better(c.Higher, c.Higher));
  }
}

// Which cycles the judge counts as doubtful, one set in turn on a clean
// tape's decoding: by its count, noise (NoiseCount samples or fewer) and
// those near the threshold, each bound from either side; by its place,
// those of the header block with its start byte and of each block's bytes,
// not the leaders and start bytes the reader searched.
TEST(RankOf, CountsADoubtfulCycleByItsCountAndWhereItLies) {
  const std::vector<std::uint8_t> wav = tapegen::TapeWav(test::BlockTape());
  Decoded d = DecodeWav(wav);
  ASSERT_FALSE(d.Failed.has_value());
  const RecordingTrace& trace = d.Trace;
  // With three sections the middle one has tape on both sides, for the rows just outside its
  // bounds.
  ASSERT_EQ(trace.Sections.size(), 3U);
  // DecodedView holds references, so each view sees the count a row has just changed in d.Trace.
  const auto view = [&] { return DecodedView{*d.Bits, *d.Image, d.Trace, false}; };
  ASSERT_EQ(RankOf(view(), Extent::Whole).Doubtful, 0);
  // A start byte and 256 more at 8 bits each make 2056 bits; headerEnd, like blockEnd, is one past
  // the last.
  const std::int32_t header = trace.HeaderStart, headerEnd = header + 8 * (256 + 1);
  const BodySection& block = trace.Sections[1];
  const std::int32_t blockEnd = block.Bit + 8 * block.Bytes;
  const std::int32_t inside = block.Bit + 40;
  struct Case {
    const char* Name;
    std::int32_t Bit, Count;
    bool Doubtful;
  };
  // The rows on place use a count of 2, which the first row expects to be doubtful inside a block,
  // so only the bit's position decides them.
  const Case cases[] = {
      {"noise, well short", inside, 2, true},
      {"noise, at its bound", inside, info::NoiseCount, true},
      {"a 0, past noise", inside, info::NoiseCount + 1, false},
      {"a 0, below the near counts", inside, info::NearThresholdLow - 1, false},
      {"near, the lowest", inside, info::NearThresholdLow, true},
      {"near, the highest", inside, info::NearThresholdHigh, true},
      {"a 1, above the near counts", inside, info::NearThresholdHigh + 1, false},
      {"the leader's last bit", header - 1, 2, false},
      {"the header's start byte", header, 2, true},
      {"the header block's last bit", headerEnd - 1, 2, true},
      {"the next leader's first bit", headerEnd, 2, false},
      {"the start byte before a block", block.Bit - 1, 2, false},
      {"a block's first bit", block.Bit, 2, true},
      {"a block's last bit", blockEnd - 1, 2, true},
      {"the leader after a block", blockEnd, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Name << ": bit " << c.Bit << " counting " << c.Count);
    ASSERT_LT(c.Bit, d.Bits->N);
    // Changed in place and put back after the check, so that rows do not add up; a failing EXPECT
    // still goes on to the line that restores it.
    std::int32_t& count = d.Trace.Cycles.Count[static_cast<std::size_t>(c.Bit)];
    const std::int32_t was = count;
    count = c.Count;
    EXPECT_EQ(RankOf(view(), Extent::Whole).Doubtful, c.Doubtful ? 1 : 0);
    count = was;
  }
}

}  // namespace
}  // namespace cassdec::repair
