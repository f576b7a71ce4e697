/*
 * Tests whichever form of CASSDEC_EXPECT the build compiles: the aborting check or the empty one.
 */
#include "signal/check.h"

#include <gtest/gtest.h>

namespace cassdec {
namespace {

#if CASSDEC_CHECKED
TEST(Check, AFailedCheckEndsTheProcessNamingItsCondition) {
  const int shift = 64;
  // The line number is matched by pattern, so moving this line breaks nothing.
  EXPECT_DEATH(CASSDEC_EXPECT(shift < 64), "check_test.cc:[0-9]+: check failed: shift < 64");
  CASSDEC_EXPECT(shift == 64);  // one that holds goes on
}
#else
TEST(Check, AreCompiledAwayWithoutEvaluatingTheirCondition) {
  int evaluated = 0;
  // If evaluated, the increment would leave 1 here.
  CASSDEC_EXPECT(++evaluated > 0);
  EXPECT_EQ(evaluated, 0);
}
#endif

}  // namespace
}  // namespace cassdec
