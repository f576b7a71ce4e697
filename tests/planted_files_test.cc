// Links and files that another user plants where root reads and writes:
// in the planter's own directory, in root's, in a shared one, and a link
// re-pointed while the program runs. The second user is "nobody".

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "child.h"
#include "tapegen/tape.h"
#include "temp_dir.h"

namespace cassdec::test {
namespace {

namespace fs = std::filesystem;

// Converts to an image of 512 bytes, the size TheWalkNeedsOnlyToPassThroughADirectory expects.
const tapegen::Tape OneBlock{.Header = tapegen::HeaderBlock('B', "ONE", 0, 0x0100),
                             .Body = tapegen::PseudoRandomBytes(256)};
// Stands for contents the program must not overwrite in some tests and must replace in others; it
// differs from any image made here.
const std::vector<std::uint8_t> Canary = {'c', 'a', 'n', 'a', 'r', 'y'};

// Uses lstat, so for a link it describes the link and not its target. On failure the test is
// marked failed but the zeroed result is still returned, and its st_uid of 0 would read as root.
struct stat StatOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Changes the link itself, not what it leads to. The group follows the owner: 0 for root,
// NobodyGid for anyone else. A failed ASSERT leaves only this function, so the calling test is
// marked failed but carries on.
void GiveTo(const fs::path& path, uid_t owner) {
  ASSERT_EQ(lchown(path.c_str(), owner, owner == 0 ? 0 : NobodyGid), 0) << path;
}

// A link at `at` to `target`, owned by `owner`.
void PlantLink(const TempDir& dir, const std::string& target, const std::string& at, uid_t owner) {
  // The new link belongs to whoever runs the test, so it has to be handed over afterwards.
  fs::create_symlink(target, dir.Root / at);
  GiveTo(dir.Root / at, owner);
}

// "home": a directory of the other user's, holding their recording; and
// root's own file "canary" beside it.
void MakeHome(const TempDir& dir) {
  // Ends with the directory and recording owned by "nobody", while "canary" stays root's with mode
  // 0600. Tests that need another owner for "home" change it after this call.
  dir.MakeDirectory("home", fs::perms(0755));
  dir.Write("home/t.wav", tapegen::TapeWav(OneBlock));
  GiveTo(dir.Root / "home/t.wav", NobodyUid);
  GiveTo(dir.Root / "home", NobodyUid);
  dir.Write("canary", Canary, fs::perms(0600));
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper, and the test would run on. It belongs first in a test, before anything
// calls GiveTo.
#define REQUIRE_ROOT() \
  if (!RunningAsRoot()) GTEST_SKIP() << "needs root: the files must belong to a second account"

TEST(PlantedLinks, ALinkAtTheOutputInThePlantersOwnDirectoryIsRefused) {
  REQUIRE_ROOT();
  struct Case {
    const char* Program;
    std::vector<std::string> Args;
    std::string Output;
    std::string Message;  // the last line, on standard output or standard error
  };
  const std::vector<Case> cases = {
      {"cassdec", {"home/t.wav"}, "home/t.bin", "Unable to open home/t.bin for writing\n"},
      {"cassinfo",
       {"--svg", "--json", "home/t.wav"},
       "home/t.svg",
       "cassinfo: Unable to open home/t.svg for writing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Program);
    TempDir dir;
    MakeHome(dir);
    // From "home" the link leads to root's "canary". Root could write there and the planter could
    // not, so following the link would let the planter choose which of root's files is
    // overwritten.
    PlantLink(dir, "../canary", c.Output, NobodyUid);
    const ChildResult run = c.Program == std::string("cassdec") ? RunCassdec(dir.Path(""), c.Args)
                                                                : RunCassinfo(dir.Path(""), c.Args);
    EXPECT_EQ(LastLine(c.Program == std::string("cassdec") ? run.Stdout : run.Stderr), c.Message)
        << run.Stdout << run.Stderr;
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(dir.Read("canary"), Canary);
    // The planted link is still there and no temporary lies beside it or beside "canary".
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"canary", "home", c.Output, "home/t.wav"}));
  }
}

TEST(PlantedLinks, LinksThatHandNothingOnAreFollowed) {
  REQUIRE_ROOT();
  struct Case {
    const char* Name;
    uid_t LinkOwner;
    uid_t DirectoryOwner;  // of "home", which holds the link
    uid_t TargetOwner;     // of the file the link leads to
    bool Unprivileged;     // run as the other user
  };
  // The refused link above is the other user's, in their own directory, leading to root's file.
  // Each of the first three cases changes one of those owners, which is enough to allow it. In the
  // last the user runs the program on their own files, so no one's rights are borrowed.
  const std::vector<Case> cases = {
      {"root's own link in another user's directory", 0, NobodyUid, 0, false},
      {"another user's link in root's directory", NobodyUid, 0, 0, false},
      {"a link and its target of the directory's owner", NobodyUid, NobodyUid, NobodyUid, false},
      {"a user's own link, run by that user", NobodyUid, NobodyUid, NobodyUid, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    MakeHome(dir);
    // Open to everyone because in the last case "nobody" must be able to replace the image in this
    // directory, which root owns.
    dir.MakeDirectory("store", fs::perms(0777));
    dir.Write("store/image", Canary, fs::perms(0666));
    GiveTo(dir.Root / "store/image", c.TargetOwner);
    PlantLink(dir, "../store/image", "home/t.bin", c.LinkOwner);
    // MakeHome gave "home" to the other user; this sets the owner the case asks for once
    // everything inside is in place.
    GiveTo(dir.Root / "home", c.DirectoryOwner);
    const ChildResult run = RunCassdec(dir.Path(""), {"home/t.wav"}, {.Unprivileged = c.Unprivileged});
    EXPECT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
    EXPECT_TRUE(fs::is_symlink(dir.Root / "home/t.bin"));
    EXPECT_EQ(dir.Read("store/image"), tapegen::ExpectedImage(OneBlock));
  }
}

TEST(PlantedLinks, ADanglingLinkIsFollowedToCreateTheFileWhereTheRuleAllows) {
  REQUIRE_ROOT();
  // The link leads to a name not yet made in "store": the owner of "store",
  // where the file would be made, stands for the owner of what the link
  // leads to.
  struct Case {
    const char* Name;
    uid_t LinkOwner;
    uid_t DirectoryOwner;  // of "home", which holds the link
    fs::perms Directory;   // its mode
    uid_t StoreOwner;
    bool Unprivileged;  // run as the other user
    bool Followed;
  };
  // In the last two cases the link's owner differs from the owner of the place it leads to. The
  // final one matches Linux's own rule for sticky directories that everyone may write: a link
  // there is followed only if it belongs to the process's user or to the directory's owner.
  const std::vector<Case> cases = {
      {"another user's link in root's directory", NobodyUid, 0, fs::perms(0755), 0, false, true},
      {"a link and where it leads of the directory's owner", NobodyUid, NobodyUid, fs::perms(0755), NobodyUid,
       false, true},
      {"the same in a shared directory of theirs", NobodyUid, NobodyUid, fs::perms(01777), NobodyUid, false,
       true},
      {"a user's own link, run by that user", NobodyUid, NobodyUid, fs::perms(0755), NobodyUid, true, true},
      {"another user's link in their directory, into root's", NobodyUid, NobodyUid, fs::perms(0755), 0, false,
       false},
      {"another user's link in a shared directory of root's, into theirs", NobodyUid, 0, fs::perms(01777),
       NobodyUid, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    MakeHome(dir);
    dir.MakeDirectory("store", fs::perms(0755));
    GiveTo(dir.Root / "store", c.StoreOwner);
    PlantLink(dir, "../store/image", "home/t.bin", c.LinkOwner);
    GiveTo(dir.Root / "home", c.DirectoryOwner);
    // Replaces the 0755 that MakeHome set; 01777 makes "home" a shared directory with the sticky
    // bit, like /tmp.
    fs::permissions(dir.Root / "home", c.Directory);
    const std::vector<std::string> before = dir.List();
    const ChildResult run = RunCassdec(dir.Path(""), {"home/t.wav"}, {.Unprivileged = c.Unprivileged});
    EXPECT_TRUE(fs::is_symlink(dir.Root / "home/t.bin"));
    if (c.Followed) {
      EXPECT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
      ASSERT_TRUE(fs::exists(dir.Root / "store/image"));
      EXPECT_EQ(dir.Read("store/image"), tapegen::ExpectedImage(OneBlock));
      // A file made new belongs to the user who runs the program, even in a "store" that belongs
      // to the other user.
      EXPECT_EQ(StatOf(dir.Root / "store/image").st_uid, c.Unprivileged ? NobodyUid : 0);
      // One more name than before: the image and no temporary.
      EXPECT_EQ(dir.List().size(), before.size() + 1);
    } else {
      EXPECT_EQ(LastLine(run.Stdout), "Unable to open home/t.bin for writing\n");
      EXPECT_EQ(run.ExitStatus, 1);
      EXPECT_EQ(dir.List(), before);
    }
  }
}

// The image would be written beside the link, in the planter's own directory, so a conversion
// would hand them the contents of a recording they cannot read.
TEST(PlantedLinks, AnInputLinkToWhatOnlyRootReadsIsRefused) {
  REQUIRE_ROOT();
  struct Case {
    const char* Name;
    std::string Link;    // planted in "home"
    std::string Target;  // what it leads to
    std::string Input;
  };
  const std::vector<Case> cases = {
      {"a link to the recording", "home/peek.wav", "../private/secret.wav", "home/peek.wav"},
      {"a link to its directory", "home/peek", "../private", "home/peek/secret.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    MakeHome(dir);
    dir.MakeDirectory("private", fs::perms(0700));
    dir.Write("private/secret.wav", tapegen::TapeWav(OneBlock), fs::perms(0600));
    PlantLink(dir, c.Target, c.Link, NobodyUid);
    const std::vector<std::string> before = dir.List();
    const ChildResult run = RunCassdec(dir.Path(""), {c.Input});
    EXPECT_EQ(run.Stdout, "Unable to open " + c.Input + " for reading\n");
    EXPECT_EQ(run.ExitStatus, 1);
    EXPECT_EQ(dir.List(), before);
    const ChildResult info = RunCassinfo(dir.Path(""), {"--json", "--svg", c.Input});
    // The JSON repeats the lines cassdec would print, without their newlines, so cassinfo has to
    // refuse the input for the same reason.
    EXPECT_EQ(nlohmann::json::parse(info.Stdout)["result"]["stdout"][0],
              "Unable to open " + c.Input + " for reading");
    EXPECT_EQ(dir.List(), before);
  }
}

TEST(PlantedLinks, TheOutputStaysInTheDirectoryTheInputWasReadFrom) {
  // "tapes" leads to "real" when the recording is opened; before its first
  // read, another process points it at "elsewhere".
  TempDir dir;
  dir.MakeDirectory("real");
  dir.MakeDirectory("elsewhere");
  dir.Write("real/t.wav", tapegen::TapeWav(OneBlock));
  fs::create_directory_symlink("real", dir.Root / "tapes");
  // The shim renames "swap" onto "tapes". A rename acts on the links themselves, so "tapes"
  // changes its target in one step and "swap" is gone from the final listing.
  fs::create_directory_symlink("elsewhere", dir.Root / "swap");
  std::vector<std::string> environment = FaultInjection("rename-at-read");
  environment.push_back("CASSDEC_FAULT_FROM=" + dir.Path("swap"));
  environment.push_back("CASSDEC_FAULT_TO=" + dir.Path("tapes"));
  const ChildResult run = RunCassdec(dir.Path(""), {"tapes/t.wav"}, {.Environment = environment});
  EXPECT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
  // If the fault did not take place, the image would land in "real" anyway and the test would
  // prove nothing.
  EXPECT_EQ(fs::read_symlink(dir.Root / "tapes"), "elsewhere") << "the link was not re-pointed";
  // Looking up "tapes" a second time to write the image would lead to "elsewhere". The program has
  // to keep hold of the directory it found when it opened the recording.
  EXPECT_EQ(dir.Read("real/t.bin"), tapegen::ExpectedImage(OneBlock));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"elsewhere", "real", "real/t.bin", "real/t.wav", "tapes"}));
}

TEST(PlantedLinks, ADirectorySwappedBetweenItsLookAndItsOpenIsRefused) {
  // The output leads through "store"; as the program opens it, another
  // process puts "other" in its place.
  struct Case {
    const char* Program;
    std::vector<std::string> Args;
    std::string Output;
  };
  const std::vector<Case> cases = {
      {"cassdec", {"t.wav"}, "t.bin"},
      {"cassinfo", {"--svg", "t.wav"}, "t.svg"},
  };
  // Each image holds the name its directory has at the start, so after the exchange the contents
  // tell which directory stands where.
  const std::vector<std::uint8_t> store = {'s', 't', 'o', 'r', 'e'};
  const std::vector<std::uint8_t> other = {'o', 't', 'h', 'e', 'r'};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Program);
    TempDir dir;
    dir.MakeDirectory("store");
    dir.MakeDirectory("other");
    dir.Write("store/image", store);
    dir.Write("other/image", other);
    dir.Write("t.wav", tapegen::TapeWav(OneBlock));
    fs::create_symlink("store/image", dir.Root / c.Output);
    const std::vector<std::string> before = dir.List();
    std::vector<std::string> environment = FaultInjection("swap-at-open");
    environment.push_back("CASSDEC_FAULT_FROM=" + dir.Path("other"));
    // The shim compares the last part of this path, "store", with the name the program opens as a
    // directory, and exchanges the two just before the first such open.
    environment.push_back("CASSDEC_FAULT_TO=" + dir.Path("store"));
    const bool cassdec = c.Program == std::string("cassdec");
    const ChildResult run = cassdec ? RunCassdec(dir.Path(""), c.Args, {.Environment = environment})
                                    : RunCassinfo(dir.Path(""), c.Args, {.Environment = environment});
    // After the exchange the name "other" leads to the directory that was "store". Without this
    // check a run in which the fault never fired could be mistaken for one that handled it.
    ASSERT_EQ(dir.Read("other/image"), store) << "the directories were not swapped";
    EXPECT_EQ(LastLine(cassdec ? run.Stdout : run.Stderr),
              std::string(cassdec ? "" : "cassinfo: ") + "Unable to open " + c.Output + " for writing\n")
        << run.Stdout << run.Stderr;
    EXPECT_EQ(run.ExitStatus, 1);
    // Neither image was written, though the link now leads to a file the program could have
    // replaced.
    EXPECT_EQ(dir.Read("store/image"), other);
    EXPECT_EQ(dir.List(), before);
  }
}

TEST(PlantedLinks, TheWalkNeedsOnlyToPassThroughADirectory) {
  // "pass" may be searched but not read, like a home directory of mode
  // 0711; the kernel's own walk passes through it, and so must the program's.
  TempDir dir;
  // Writable during setup; "pass/in" stays so because the unprivileged run creates its output
  // there.
  dir.MakeDirectory("pass", fs::perms(0777));
  dir.MakeDirectory("pass/in", fs::perms(0777));
  dir.Write("pass/in/t.wav", tapegen::TapeWav(OneBlock));
  fs::create_directory_symlink("pass/in", dir.Root / "link");
  // Mode 0111 lets a process look up names in "pass" but not open it for reading. A walk that
  // opens each directory with O_RDONLY would fail here with EACCES.
  fs::permissions(dir.Root / "pass", fs::perms(0111));
  for (const std::string input : {"pass/in/t.wav", "link/t.wav"}) {
    SCOPED_TRACE(input);
    // Runs without root's rights, since root may read a directory whatever its mode.
    const ChildResult run = RunCassdec(dir.Path(""), {input}, {.Unprivileged = true});
    EXPECT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
    const ChildResult info = RunCassinfo(dir.Path(""), {"--json", "--svg", input}, {.Unprivileged = true});
    EXPECT_EQ(nlohmann::json::parse(info.Stdout)["result"]["image_bytes"], 512) << info.Stdout << info.Stderr;
  }
  // Listing "pass" needs read access, which a test not run as root would otherwise lack.
  fs::permissions(dir.Root / "pass", fs::perms(0777));
  EXPECT_EQ(dir.Read("pass/in/t.bin"), tapegen::ExpectedImage(OneBlock));
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"link", "pass", "pass/in", "pass/in/t.bin", "pass/in/t.svg",
                                                  "pass/in/t.wav"}));
}

// Owner and mode of what the program leaves at `output`, for a planted file
// there of mode 0666.
struct Planted {
  const char* Name;
  bool Unprivileged;    // the program runs as "nobody", the file is root's
  fs::perms Directory;  // mode of the directory
};

// If the planted file's owner and mode were kept, the planter could alter the image after the run.
// The result must look like a newly made file.
TEST(PlantedFiles, APlantedFileAtTheOutputGoesToTheProcesssUser) {
  REQUIRE_ROOT();
  const std::vector<Planted> cases = {
      {"root, in a shared directory", false, fs::perms(01777)},
      {"root, in a directory everyone may write", false, fs::perms(0777)},
      {"another user, in a directory everyone may write", true, fs::perms(0777)},
  };
  for (const Planted& c : cases) {
    for (const std::string program : {"cassdec", "cassinfo"}) {
      SCOPED_TRACE(std::string(c.Name) + ", " + program);
      TempDir dir;
      dir.MakeDirectory("d", c.Directory);
      dir.Write("d/t.wav", tapegen::TapeWav(OneBlock));
      const std::string output = program == "cassdec" ? "d/t.bin" : "d/t.svg";
      dir.Write(output, Canary, fs::perms(0666));
      // Planter and runner are opposite users in each case, so the owner seen afterwards tells
      // whose file was left.
      const uid_t planter = c.Unprivileged ? 0 : NobodyUid;
      const uid_t runner = c.Unprivileged ? NobodyUid : 0;
      GiveTo(dir.Root / output, planter);
      // Under a umask of 022 a new file gets 0644, which cannot be confused with the planted 0666.
      const ChildOptions options{.Unprivileged = c.Unprivileged, .Umask = 022};
      const ChildResult run = program == "cassdec" ? RunCassdec(dir.Path("d"), {"t.wav"}, options)
                                                   : RunCassinfo(dir.Path("d"), {"--svg", "t.wav"}, options);
      EXPECT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
      const struct stat st = StatOf(dir.Root / output);
      EXPECT_EQ(st.st_uid, runner);
      EXPECT_EQ(st.st_mode & 07777, 0644u);
      // Only a difference is checked, because this covers both the image and the SVG.
      EXPECT_NE(dir.Read(output), Canary);
    }
  }
}

TEST(PlantedFiles, AFileItsOwnerCouldReplaceKeepsItsOwner) {
  REQUIRE_ROOT();
  // The image and its directory belong to the other user: they could have
  // replaced it anyway, so root's image stays theirs.
  TempDir dir;
  dir.MakeDirectory("d", fs::perms(0755));
  dir.Write("d/t.wav", tapegen::TapeWav(OneBlock));
  dir.Write("d/t.bin", Canary);
  ASSERT_EQ(chmod(dir.Path("d/t.bin").c_str(), 04640), 0);
  GiveTo(dir.Root / "d/t.bin", NobodyUid);
  GiveTo(dir.Root / "d", NobodyUid);
  const ChildResult run = RunCassdec(dir.Path(""), {"d/t.wav"});
  EXPECT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
  const struct stat st = StatOf(dir.Root / "d/t.bin");
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Unlike a planted file in a directory everyone may write, this one keeps its owner although
  // root made the replacement.
  EXPECT_EQ(st.st_uid, NobodyUid);
  EXPECT_EQ(st.st_gid, NobodyGid);
  EXPECT_EQ(dir.Read("d/t.bin"), tapegen::ExpectedImage(OneBlock));
}

TEST(PlantedFiles, CassinfoPredictsWhatCassdecDoesWithAFileItCannotReplace) {
  REQUIRE_ROOT();
  // In a shared directory another user may not replace root's file, however
  // writable it is.
  TempDir dir;
  // With the sticky bit set, only the owner of a file, the owner of the directory or root may
  // rename over it. The file's mode of 0666 does not help "nobody" here.
  dir.MakeDirectory("shared", fs::perms(01777));
  dir.Write("shared/t.wav", tapegen::TapeWav(OneBlock), fs::perms(0644));
  dir.Write("shared/t.bin", Canary, fs::perms(0666));
  // Runs before cassdec so that the prediction is made from the untouched directory.
  const ChildResult info = RunCassinfo(dir.Path("shared"), {"--json", "t.wav"}, {.Unprivileged = true});
  const ChildResult run = RunCassdec(dir.Path("shared"), {"t.wav"}, {.Unprivileged = true});
  EXPECT_EQ(LastLine(run.Stdout), "Unable to open t.bin for writing\n");
  EXPECT_EQ(run.Stderr, "");
  EXPECT_EQ(run.ExitStatus, 1);
  const nlohmann::json result = nlohmann::json::parse(info.Stdout)["result"];
  // Compared with the real run rather than a constant, so the two programs are held to the same
  // answer.
  EXPECT_EQ(result["exit_status"], run.ExitStatus);
  EXPECT_EQ(result["stdout"].back(), "Unable to open t.bin for writing");
  EXPECT_EQ(result["stderr"], nlohmann::json::array());
  EXPECT_EQ(dir.Read("shared/t.bin"), Canary);
  // The failed attempt leaves no temporary in the shared directory.
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"shared", "shared/t.bin", "shared/t.wav"}));
}

}  // namespace
}  // namespace cassdec::test
