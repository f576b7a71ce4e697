/*
 * Runs a table of settings against the one shared choice, checking both the answer and the pass
 * that then runs.
 */
#include "front/pass_choice.h"

#include <gtest/gtest.h>

#include "signal/demodulate.h"

namespace cassdec {
namespace {

TEST(ChooseCyclePass, ANameChoosesItsPassAndAnythingElseTheBest) {
  const CyclePass best = PassToRun(CyclePass::Best);
  struct Case {
    const char* Setting;
    bool Named;
    CyclePass Runs;
  };
  // The order matters: the null and empty settings change nothing, so they expect the Window
  // chosen by the first case.
  const Case cases[] = {
      {"window", true, CyclePass::Window},
      {nullptr, true, CyclePass::Window},  // unset: the choice stands
      {"", true, CyclePass::Window},
      {"best", true, best},
      {"window-avx2", true, PassRuns(CyclePass::WindowAvx2) ? CyclePass::WindowAvx2 : best},
      {"Window", false, best},
      {"window ", false, best},
  };
  SetCyclePass(CyclePass::Window);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Setting == nullptr ? "unset" : c.Setting);
    EXPECT_EQ(ChooseCyclePass(c.Setting), c.Named);
    EXPECT_EQ(PassToRun(CyclePass::Chosen), c.Runs);
  }
  // The choice outlives this test, so the best pass is put back.
  SetCyclePass(CyclePass::Best);
}

}  // namespace
}  // namespace cassdec
