// CASSDEC_PASS, the setting that chooses the cycle pass, through both
// programs: each pass converts to the same report and image, cassinfo
// --version names the pass that runs, and a name that is no pass is said
// to be none while the best pass runs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child.h"
#include "signal/demodulate.h"
#include "tapegen/sampled.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"
#include "temp_dir.h"

namespace cassdec::test {
namespace {

std::string VersionPass(const ChildResult& version) {
  const std::string key = "\ncycle pass: ";
  const std::size_t at = version.Stdout.find(key);
  if (at == std::string::npos) return "";
  const std::size_t from = at + key.size();
  return version.Stdout.substr(from, version.Stdout.find('\n', from) - from);
}

TEST(PassSetting, EveryPassConvertsAlikeAndCassinfoNamesIt) {
  TempDir dir;
  const tapegen::Tape tape{.Header = tapegen::HeaderBlock('B', "PASS"),
                           .Body = tapegen::PseudoRandomBytes(std::size_t{4} * 256)};
  dir.Write("t.wav", tapegen::WavFile(tapegen::RenderSampledTape(tape, {}).Samples));
  const ChildResult plain = RunCassdec(dir.Path(""), {"t.wav"});
  ASSERT_EQ(plain.ExitStatus, 0) << plain.Stderr;
  EXPECT_EQ(plain.Stderr, "");
  const std::vector<std::uint8_t> image = dir.Read("t.bin");
  EXPECT_EQ(image, tapegen::ExpectedImage(tape));
  const std::string best(PassName(PassToRun(CyclePass::Best)));
  EXPECT_EQ(VersionPass(RunCassinfo(dir.Path(""), {"--version"})), best);

  struct Case {
    std::string Setting;
    std::string Runs;  // the pass cassinfo names
    bool Named;
  };
  std::vector<Case> cases;
  for (const CyclePass pass : {CyclePass::Window, CyclePass::WindowAvx2, CyclePass::Blocks,
                               CyclePass::BlocksAvx2, CyclePass::BlocksBmi2}) {
    const std::string name(PassName(pass));
    cases.push_back({name, PassRuns(pass) ? name : best, true});
  }
  cases.push_back({"best", best, true});
  cases.push_back({"fastest", best, false});
  for (const Case& c : cases) {
    SCOPED_TRACE("CASSDEC_PASS=" + c.Setting);
    const ChildOptions options{.Environment = {"CASSDEC_PASS=" + c.Setting}};
    EXPECT_EQ(VersionPass(RunCassinfo(dir.Path(""), {"--version"}, options)), c.Runs);
    std::filesystem::remove(dir.Root / "t.bin");
    const ChildResult run = RunCassdec(dir.Path(""), {"t.wav"}, options);
    EXPECT_EQ(run.ExitStatus, 0);
    EXPECT_EQ(run.Stdout, plain.Stdout);
    EXPECT_EQ(dir.Read("t.bin"), image);
    EXPECT_EQ(run.Stderr, c.Named ? "" : "cassdec: CASSDEC_PASS names no cycle pass; the best one runs\n");
  }
}

}  // namespace
}  // namespace cassdec::test
