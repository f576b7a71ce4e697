#include "app/wav_file.h"

#include <gtest/gtest.h>

namespace cassdec {
namespace {

TEST(ReadAheadFor, HelpersOnLargeFilesOnlyUnlessForced) {
  struct Case {
    const char* Forced;
    int Processors;
    int Helpers;
    std::int64_t From;
    bool Before;
  };
  const std::vector<Case> cases = {
      // One fewer than the processors, at most MostHelpers, from ReadAheadFrom on.
      {nullptr, 1, 0, ReadAheadFrom, false},
      {nullptr, 2, 1, ReadAheadFrom, false},
      {nullptr, 4, 3, ReadAheadFrom, false},
      {nullptr, 15, MostHelpers, ReadAheadFrom, false},
      // Forced: that many, whatever the size and the processors.
      {"0", 8, 0, 0, false},
      {"5", 1, 5, 0, false},
      {"12", 2, 12, 0, false},
      {"3,before", 2, 3, 0, true},
      // Anything else is no count: as if unset.
      {"", 4, 3, ReadAheadFrom, false},
      {"x", 4, 3, ReadAheadFrom, false},
      {"-1", 4, 3, ReadAheadFrom, false},
      {"100", 4, 3, ReadAheadFrom, false},
      {",before", 4, 3, ReadAheadFrom, false},
      {"3,after", 4, 3, ReadAheadFrom, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Forced == nullptr ? "unset" : c.Forced);
    const ReadAhead ahead = ReadAheadFor(c.Forced, c.Processors);
    EXPECT_EQ(ahead.Helpers, c.Helpers);
    EXPECT_EQ(ahead.From, c.From);
    EXPECT_EQ(ahead.Before, c.Before);
  }
}

}  // namespace
}  // namespace cassdec
