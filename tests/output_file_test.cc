// Where the image goes and how an existing file there is treated.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "child.h"
#include "tapegen/tape.h"
#include "temp_dir.h"

namespace cassdec::test {
namespace {

namespace fs = std::filesystem;

// Both sides of a comparison come from this one tape: TapeWav makes the recording that the program
// reads, and ExpectedImage the bytes its image must hold.
const tapegen::Tape OneBlock{.Header = tapegen::HeaderBlock('B', "ONE"),
                             .Body = tapegen::PseudoRandomBytes(256)};
// Three bytes that differ from ExpectedImage(OneBlock), so reading them back shows that an
// existing file was left alone.
const std::vector<std::uint8_t> OldImage = {'o', 'l', 'd'};

// Follows links, so for a link this is the mode of its target.
fs::perms Permissions(const fs::path& path) { return fs::status(path).permissions(); }

TEST(OutputFile, NewImageGetsTheUsualPermissions) {
  // The mode is 0666 less the mask: 0 gives 0666, 002 gives 0664, 022 gives 0644 and 077 gives
  // 0600.
  for (const int mask : {0, 002, 022, 077}) {
    SCOPED_TRACE(mask);
    TempDir dir;
    dir.Write("t.wav", tapegen::TapeWav(OneBlock));
    ASSERT_EQ(RunCassdec(dir.Path(""), {"t.wav"}, {.Umask = mask}).ExitStatus, 0);
    EXPECT_EQ(static_cast<int>(Permissions(dir.Root / "t.bin")), 0666 & ~mask);
    // The exact listing also proves that no temporary stays behind.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"t.bin", "t.wav"}));
  }
}

TEST(OutputFile, NameAtTheLengthLimit) {
  TempDir dir;
  // 251 letters and ".bin" make 255, the longest name Linux takes. A temporary named by adding
  // anything to the image's name would not fit here.
  const std::string stem(251, 'n');  // the image's name is 255 bytes long
  dir.Write(stem + ".wav", tapegen::TapeWav(OneBlock));
  const ChildResult run = RunCassdec(dir.Path(""), {stem + ".wav"});
  EXPECT_EQ(run.ExitStatus, 0) << run.Stdout;
  EXPECT_EQ(dir.Read(stem + ".bin"), tapegen::ExpectedImage(OneBlock));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{stem + ".bin", stem + ".wav"}));
}

TEST(OutputFile, ReplacesAnExistingImageKeepingItsPermissions) {
  TempDir dir;
  dir.Write("t.wav", tapegen::TapeWav(OneBlock));
  dir.Write("t.bin", OldImage);
  // Mode 0640 is not what a new file gets under the common umask of 022 (0644), so a replacement
  // that forgot to copy the old mode would show.
  fs::permissions(dir.Root / "t.bin", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const ChildResult run = RunCassdec(dir.Path(""), {"t.wav"});
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(dir.Read("t.bin"), tapegen::ExpectedImage(OneBlock));
  EXPECT_EQ(Permissions(dir.Root / "t.bin"),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"t.bin", "t.wav"}));
}

TEST(OutputFile, WritesThroughALinkToItsTarget) {
  // A relative link is resolved against the directory that holds it.
  for (const std::string sub : {"", "sub/"}) {
    SCOPED_TRACE(sub);
    TempDir dir;
    if (!sub.empty()) dir.MakeDirectory("sub");
    dir.MakeDirectory(sub + "store");
    dir.Write(sub + "t.wav", tapegen::TapeWav(OneBlock));
    dir.Write(sub + "store/image", OldImage);
    fs::create_symlink("store/image", dir.Root / (sub + "t.bin"));
    ASSERT_EQ(RunCassdec(dir.Path(""), {sub + "t.wav"}).ExitStatus, 0);
    // Renaming a finished file onto t.bin itself would replace the link with a regular file, so
    // the new image has to take the place of the target instead.
    EXPECT_TRUE(fs::is_symlink(dir.Root / (sub + "t.bin")));
    EXPECT_EQ(dir.Read(sub + "store/image"), tapegen::ExpectedImage(OneBlock));
  }
}

TEST(OutputFile, FollowsAChainOfLinksAsFarAsTheKernelWould) {
  // t.bin, and each link after it, leads to the next; the last to the image.
  struct Case {
    int Links;
    bool Written;
  };
  // Linux follows at most 40 links in one lookup and fails with ELOOP at the next. These two cases
  // stand on either side of that limit.
  for (const Case& c : {Case{40, true}, Case{41, false}}) {
    SCOPED_TRACE(c.Links);
    TempDir dir;
    dir.MakeDirectory("store");
    dir.Write("t.wav", tapegen::TapeWav(OneBlock));
    dir.Write("store/image", OldImage);
    for (int i = 0; i < c.Links; ++i) {
      // With 40 links, i = 0 makes t.bin lead to l1, i = 1 makes l1 lead to l2, and i = 39 makes
      // l39 lead to store/image.
      const std::string next = i + 1 == c.Links ? "store/image" : "l" + std::to_string(i + 1);
      fs::create_symlink(next, dir.Root / (i == 0 ? "t.bin" : "l" + std::to_string(i)));
    }
    const std::vector<std::string> before = dir.List();
    const ChildResult run = RunCassdec(dir.Path(""), {"t.wav"});
    EXPECT_EQ(run.ExitStatus, c.Written ? 0 : 1) << run.Stdout << run.Stderr;
    EXPECT_EQ(dir.Read("store/image"), c.Written ? tapegen::ExpectedImage(OneBlock) : OldImage);
    if (!c.Written) {
      EXPECT_EQ(LastLine(run.Stdout), "Unable to open t.bin for writing\n");
    }
    // The image existed beforehand, so even a successful run adds no name: the links all remain
    // and no temporary does.
    EXPECT_EQ(dir.List(), before);
  }
}

TEST(OutputFile, ALinkToAnAbsolutePathLeadsFromTheRoot) {
  // Below the directory that holds the link stands a decoy at the path the
  // link names, less its leading "/".
  TempDir dir;
  dir.MakeDirectory("store");
  dir.Write("t.wav", tapegen::TapeWav(OneBlock));
  dir.Write("store/image", OldImage);
  const fs::path target = fs::canonical(dir.Root) / "store/image";
  // For a target of /tmp/x/store/image the decoy is /tmp/x/tmp/x/store/image, which is where a
  // walk that dropped the leading "/" would end.
  const fs::path decoy = dir.Root / target.relative_path();
  fs::create_directories(decoy.parent_path());
  dir.Write(decoy.lexically_relative(dir.Root).string(), OldImage);
  fs::create_symlink(target, dir.Root / "t.bin");
  const ChildResult run = RunCassdec(dir.Path(""), {"t.wav"});
  EXPECT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
  EXPECT_EQ(ReadFile(target), tapegen::ExpectedImage(OneBlock));
  // Such a walk would find a writable file and report success, so only the contents of the two
  // files tell the right one from the wrong one.
  EXPECT_EQ(ReadFile(decoy), OldImage);
}

TEST(OutputFile, WritesBesideAStaleTemporary) {
  TempDir dir;
  dir.Write("t.wav", tapegen::TapeWav(OneBlock));
  // The name the first try gets when the random bytes are all zeros.
  const std::string stale = ".cassdec-000000000000.tmp";
  dir.Write(stale, OldImage);
  // "none" matches no fault the shim knows, so only getrandom changes: its first call fills the
  // buffer with 0 and its second with 1, which gives the second try a different name.
  const ChildResult run =
      RunCassdec(dir.Path(""), {"t.wav"}, {.Environment = FaultInjection("none", /*counterRandom=*/true)});
  EXPECT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
  EXPECT_EQ(dir.Read("t.bin"), tapegen::ExpectedImage(OneBlock));
  // The stale file may belong to another run still at work, so it is neither reused nor removed.
  EXPECT_EQ(dir.Read(stale), OldImage);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{stale, "t.bin", "t.wav"}));
}

TEST(OutputFile, TheTemporaryIsPrivateWhileItIsWritten) {
  TempDir dir;
  dir.Write("t.wav", tapegen::TapeWav(OneBlock));
  // With a umask of 0 and an old image of mode 0644, a temporary that took its mode from either
  // would be readable by others, and the callback would see it.
  dir.Write("t.bin", OldImage, fs::perms(0644));
  std::vector<std::string> seen;
  fs::perms mode{};
  const ChildResult run =
      RunCassdec(dir.Path(""), {"t.wav"},
                 {.Umask = 0, .Environment = FaultInjection("stop-at-write"), .WhenStopped = [&](pid_t) {
                    seen = dir.List();
                    for (const std::string& name : seen) {
                      if (name.ends_with(".tmp")) mode = Permissions(dir.Root / name);
                    }
                  }});
  // The three names are t.bin, t.wav and the temporary. Without the stop the callback never runs
  // and there is no mode to judge, so the test ends here.
  ASSERT_EQ(seen.size(), 3u) << "the program did not stop at its write";
  EXPECT_EQ(mode, fs::perms(0600));
  EXPECT_EQ(run.ExitStatus, 0);
  // The old image's mode must be on the file by the time the run ends, although the temporary
  // started at 0600.
  EXPECT_EQ(Permissions(dir.Root / "t.bin"), fs::perms(0644));
}

TEST(OutputFile, ATerminatingSignalRemovesTheTemporary) {
  // Every asynchronous signal whose default action ends the process.
  for (const int signal :
       {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    dir.Write("t.wav", tapegen::TapeWav(OneBlock));
    dir.Write("t.bin", OldImage);
    std::size_t entries = 0;
    const ChildResult run =
        RunCassdec(dir.Path(""), {"t.wav"},
                   {.Environment = FaultInjection("stop-at-write"), .WhenStopped = [&](pid_t pid) {
                      entries = dir.List().size();
                      // The process is stopped, so the signal stays pending until it is continued
                      // and then arrives before the write goes ahead, while the temporary exists.
                      kill(pid, signal);
                    }});
    EXPECT_EQ(entries, 3u) << "the program did not stop at its write";
    // The process must die of the signal itself rather than exit with a status, so that its parent
    // can see what ended it.
    EXPECT_EQ(run.Signal, signal);
    EXPECT_EQ(dir.Read("t.bin"), OldImage);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"t.bin", "t.wav"}));
  }
}

// An ignored signal stays ignored across exec, which is how nohup works. Cleanup handlers
// installed without looking at the inherited disposition would let SIGHUP end this run.
TEST(OutputFile, ASignalTheParentIgnoredStaysIgnored) {
  TempDir dir;
  dir.Write("t.wav", tapegen::TapeWav(OneBlock));
  std::size_t entries = 0;
  const ChildResult run = RunCassdec(dir.Path(""), {"t.wav"},
                                     {.IgnoredSignals = {SIGHUP, SIGUSR1},
                                      .Environment = FaultInjection("stop-at-write"),
                                      .WhenStopped = [&](pid_t pid) {
                                        entries = dir.List().size();
                                        kill(pid, SIGHUP);
                                        kill(pid, SIGUSR1);
                                      }});
  // There is no old image here, so the two names are t.wav and the temporary.
  EXPECT_EQ(entries, 2u) << "the program did not stop at its write";
  EXPECT_EQ(run.Signal, 0);
  EXPECT_EQ(run.ExitStatus, 0);
  EXPECT_EQ(dir.Read("t.bin"), tapegen::ExpectedImage(OneBlock));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"t.bin", "t.wav"}));
}

TEST(OutputFile, RefusesToWriteOverItsInput) {
  struct Case {
    std::string Input;
    std::string Link;  // made to point at t.bin when not empty
  };
  // All three inputs lead to an output named t.bin. In the first the names are equal; in the other
  // two the input is a link to t.bin, so only comparing the files themselves finds the clash.
  for (const Case& c : {Case{"t.bin", ""}, Case{"t", "t"}, Case{"t.wav", "t.wav"}}) {
    SCOPED_TRACE(c.Input);
    TempDir dir;
    dir.Write("t.bin", tapegen::TapeWav(OneBlock));
    if (!c.Link.empty()) fs::create_symlink("t.bin", dir.Root / c.Link);
    const ChildResult run = RunCassdec(dir.Path(""), {c.Input});
    EXPECT_EQ(LastLine(run.Stdout), "Output file t.bin is the input file\n");
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(dir.Read("t.bin"), tapegen::TapeWav(OneBlock));
  }
}

TEST(OutputFile, UnableToOpenForWriting) {
  struct Case {
    const char* Name;
    std::string Input;
    std::function<void(const TempDir&)> Prepare;
  };
  const std::vector<Case> cases = {
      {"output is a directory", "t.wav", [](const TempDir& dir) { dir.MakeDirectory("t.bin"); }},
      {"directory not writable", "ro/t.wav",
       [](const TempDir& dir) { fs::permissions(dir.Root / "ro", fs::perms(0555)); }},
      {"existing image not writable", "t.wav",
       [](const TempDir& dir) {
         // A rename needs write access to the directory, not to the file it replaces. The program
         // must therefore check the old image's own mode, or it would replace a read-only file.
         dir.Write("t.bin", OldImage);
         fs::permissions(dir.Root / "t.bin",
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    dir.MakeDirectory("ro");
    dir.Write("t.wav", tapegen::TapeWav(OneBlock));
    dir.Write("ro/t.wav", tapegen::TapeWav(OneBlock));
    // Comes after the writes, because one case takes away write access to "ro", which must already
    // hold its recording.
    c.Prepare(dir);
    const std::vector<std::string> before = dir.List();
    // Root passes permission checks, so the read-only cases would succeed if the program ran as
    // root.
    const ChildResult run = RunCassdec(dir.Path(""), {c.Input}, {.Unprivileged = true});
    const std::string output = c.Input.substr(0, c.Input.size() - 4) + ".bin";
    EXPECT_EQ(LastLine(run.Stdout), "Unable to open " + output + " for writing\n");
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(dir.List(), before);
    // True only in the last case: the first has a directory at this name and the second has
    // nothing.
    if (fs::is_regular_file(dir.Root / output)) {
      EXPECT_EQ(dir.Read(output), OldImage);
    }
  }
}

TEST(OutputFile, ANameLongerThanTheSystemAllowsIsUnableToOpen) {
  // Each input's name fits; the name of what is made from it is 256 bytes
  // long, one more than a name may be. The recording converts, so that the
  // repair too comes to write its copy.
  const tapegen::Tape tape{.Header = tapegen::HeaderBlock('B', "ONE", 0, 0x0100),
                           .Body = tapegen::PseudoRandomBytes(256)};
  // 252 letters and ".w" make 254 bytes, which fits; with ".bin" or ".svg" they make 256.
  const std::string stem(252, 'n');
  struct Case {
    const char* Program;
    std::vector<std::string> Args;
    bool OnStderr;
    std::string Line;  // the last line the program writes there
  };
  std::vector<Case> cases = {
      {"cassdec", {stem + ".w"}, false, "Unable to open " + stem + ".bin for writing\n"},
      {"cassinfo", {"--svg", stem + ".w"}, true, "cassinfo: Unable to open " + stem + ".svg for writing\n"},
  };
#ifdef CASSDEC_TEST_REPAIR  // a build without the audio libraries has no --repair
  // 243 letters and ".wav" make 247 bytes; ".repaired.wav" adds 13 and makes 256.
  const std::string repairStem(243, 'n');
  cases.push_back(
      {"cassinfo",
       {"--repair", repairStem + ".wav"},
       true,
       "cassinfo: " + repairStem + ".wav: Unable to open " + repairStem + ".repaired.wav for writing\n"});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Program + (" " + c.Args[0]));
    TempDir dir;
    // The recording is the last argument in every case, after any option.
    dir.Write(c.Args.back(), tapegen::TapeWav(tape));
    const ChildResult run = c.Program == std::string("cassdec") ? RunCassdec(dir.Path(""), c.Args)
                                                                : RunCassinfo(dir.Path(""), c.Args);
    EXPECT_EQ(LastLine(c.OnStderr ? run.Stderr : run.Stdout), c.Line) << run.Stdout << run.Stderr;
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(dir.List(), std::vector<std::string>{c.Args.back()}) << "something was left behind";
  }
}

TEST(OutputFile, AFailedWriteLeavesTheOldImage) {
  struct Case {
    const char* Name;
    ChildOptions Options;
    std::string Stderr;
  };
  const std::vector<Case> cases = {
      {"file size limit inside the image", {.FileSizeLimit = 100}, "cassdec: Disk full\n"},
      {"file size limit 0", {.FileSizeLimit = 0}, "cassdec: I/O error 27\n"},
      {"flush fails", {.Environment = FaultInjection("fsync")}, "cassdec: I/O error 5\n"},
      {"close fails", {.Environment = FaultInjection("close")}, "cassdec: I/O error 5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    dir.Write("t.wav", tapegen::TapeWav(OneBlock));
    dir.Write("t.bin", OldImage);
    const ChildResult run = RunCassdec(dir.Path(""), {"t.wav"}, c.Options);
    EXPECT_EQ(run.Stderr, c.Stderr);
    EXPECT_EQ(run.ExitStatus, 1);
    // Going over the file size limit also raises SIGXFSZ, which kills a process that neither
    // ignores nor catches it. The run must get past that to report the error and remove its
    // temporary.
    EXPECT_EQ(run.Signal, 0);
    EXPECT_EQ(dir.Read("t.bin"), OldImage);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"t.bin", "t.wav"}));
  }
}

}  // namespace
}  // namespace cassdec::test
