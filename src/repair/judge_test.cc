#include "repair/judge.h"

#include <gtest/gtest.h>

namespace cassdec::repair {
namespace {

// Pairs of ranks, the better first: each pair differs in one key, or a
// key outweighs every key after it, however those fall.
TEST(Better, RanksByEachKeyInTurn) {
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
    EXPECT_FALSE(Better(c.Higher, c.Higher));
  }
}

}  // namespace
}  // namespace cassdec::repair
