// What another user of the machine can plant where the program reads and
// writes: mode bits, links, special files and names that drive a terminal.
// Cases that need a second account run when the suite runs as root, with
// "nobody" as that account.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "child.h"
#include "tapegen/tape.h"
#include "temp_dir.h"

namespace cassdec::test {
namespace {

namespace fs = std::filesystem;

// Plants files, links and names around a recording, runs the program there and checks that it
// neither follows nor replaces what it should leave alone. Each test prepares a temporary
// directory, runs the program and then inspects both the message and the file system, because a
// correct refusal must also leave the planted object in place. Ownership cases need root to hand
// files to another account, and terminal cases are skipped where no terminal can be had.
const tapegen::Tape OneBlock{.Header = tapegen::HeaderBlock('B', "ONE"),
                             .Body = tapegen::PseudoRandomBytes(256)};
// Six bytes cannot be confused with an image, which is at least 256 long, so the content shows
// whether the file was overwritten.
const std::vector<std::uint8_t> Secret = {'s', 'e', 'c', 'r', 'e', 't'};

// Uses lstat, so a link is described itself and not the file it leads to.
struct stat StatOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Binds a Unix socket at `path`; the caller closes the descriptor.
int BindSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // EXPECT is used because the ASSERT macros return without a value and so do not compile in a
  // function that returns one.
  EXPECT_LT(path.size(), sizeof address.sun_path);
  path.copy(address.sun_path, path.size());
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  return fd;
}

TEST(HostileFiles, AReplacedImageNeverKeepsSetIdBits) {
  // The modes carry set-user-ID, set-group-ID, both, and the sticky bit.
  for (const mode_t mode : {04755u, 02755u, 06777u, 01644u}) {
    SCOPED_TRACE(testing::Message() << std::oct << mode);
    TempDir dir;
    dir.Write("t.wav", tapegen::TapeWav(OneBlock));
    dir.Write("t.bin", Secret);
    ASSERT_EQ(chmod(dir.Path("t.bin").c_str(), mode), 0);
    const ChildResult run = RunCassdec(dir.Path(""), {"t.wav"});
    EXPECT_EQ(run.ExitStatus, 0) << run.Stdout << run.Stderr;
    // The ordinary permission bits carry over to the new image and the special ones are dropped:
    // 04755 becomes 0755 and 06777 becomes 0777.
    EXPECT_EQ(StatOf(dir.Root / "t.bin").st_mode & 07777, mode & 0777);
    EXPECT_EQ(dir.Read("t.bin"), tapegen::ExpectedImage(OneBlock));
  }
}

// A shared directory like /tmp: sticky and writable by everyone.
void MakeSharedDirectory(const TempDir& dir) {
  dir.MakeDirectory("shared", fs::perms(01777));
  dir.Write("shared/t.wav", tapegen::TapeWav(OneBlock));
  dir.Write("secret", Secret);
  // A relative link target is resolved from the link's own directory, so this leads to the file
  // "secret" beside "shared", wherever the program is started.
  fs::create_symlink("../secret", dir.Root / "shared/t.bin");
}

TEST(HostileFiles, ALinkInASharedDirectoryIsFollowedOnlyWhenTrusted) {
  struct Case {
    const char* Name;
    uid_t LinkOwner;
    uid_t DirectoryOwner;
    uid_t TargetOwner;
    bool Followed;
  };
  const uid_t self = geteuid();
  // Without root only this case can be set up, since giving files to another account needs
  // privilege.
  std::vector<Case> cases = {{"the runner's own link", self, self, self, true}};
  if (RunningAsRoot()) {
    // The link's owner is neither the runner nor the directory's owner, so it is refused even
    // though the target belongs to the same user as the link.
    cases.push_back({"planted by another user", NobodyUid, self, NobodyUid, false});
    cases.push_back({"the directory owner's, to their own file", NobodyUid, NobodyUid, NobodyUid, true});
    // Differs from the case before only in the target's owner: a link accepted for its owner's own
    // file must not reach a file of root's.
    cases.push_back({"the directory owner's, to root's file", NobodyUid, NobodyUid, self, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    MakeSharedDirectory(dir);
    if (RunningAsRoot()) {
      // lchown changes the link itself, where chown would change its target. A group of -1 leaves
      // the group as it is.
      ASSERT_EQ(lchown(dir.Path("shared/t.bin").c_str(), c.LinkOwner, static_cast<gid_t>(-1)), 0);
      ASSERT_EQ(chown(dir.Path("shared").c_str(), c.DirectoryOwner, static_cast<gid_t>(-1)), 0);
      ASSERT_EQ(chown(dir.Path("secret").c_str(), c.TargetOwner, static_cast<gid_t>(-1)), 0);
    }
    const ChildResult run = RunCassdec(dir.Path(""), {"shared/t.wav"});
    // The link survives in both outcomes; when it is followed, the image goes into its target.
    EXPECT_TRUE(fs::is_symlink(dir.Root / "shared/t.bin"));
    if (c.Followed) {
      EXPECT_EQ(run.ExitStatus, 0) << run.Stdout;
      EXPECT_EQ(dir.Read("secret"), tapegen::ExpectedImage(OneBlock));
    } else {
      EXPECT_EQ(LastLine(run.Stdout), "Unable to open shared/t.bin for writing\n");
      EXPECT_EQ(run.ExitStatus, 1);
      EXPECT_EQ(dir.Read("secret"), Secret);
    }
    // The listing includes the subdirectory, so a temporary file left in either place would show
    // up.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"secret", "shared", "shared/t.bin", "shared/t.wav"}));
  }
  // Comes after the loop so that the runner's own link is still checked before the test is marked
  // as skipped.
  if (!RunningAsRoot()) GTEST_SKIP() << "links of another account need root; only the runner's own was tried";
}

TEST(HostileFiles, SpecialFilesAreNotRead) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.Path("fifo.wav").c_str(), 0666), 0);
  const int socket = BindSocket(dir.Path("sock.wav"));
  for (const std::string path : {"fifo.wav", "sock.wav", "/dev/null", "/dev/stdin"}) {
    SCOPED_TRACE(path);
    // Opening a FIFO for reading normally blocks until a writer appears, so the time limit turns a
    // hang into a failure.
    const ChildResult run = RunCassdec(dir.Path(""), {path}, {.TimeoutSeconds = 10});
    EXPECT_EQ(run.Stdout, "Unable to open " + path + " for reading\n");
    EXPECT_EQ(run.Stderr, "");
    EXPECT_EQ(run.ExitStatus, 1);
  }
  close(socket);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"fifo.wav", "sock.wav"}));
}

TEST(HostileFiles, SpecialFilesAtTheOutputAreNotReplaced) {
  struct Case {
    const char* Name;
    std::function<void(const TempDir&)> Plant;
    fs::file_type Kind;  // of what t.bin leads to, before and after
  };
  // The socket case stores its descriptor here through a captured reference, so the loop can close
  // it once the checks are done.
  int socket = -1;
  const std::vector<Case> cases = {
      {"FIFO", [](const TempDir& dir) { ASSERT_EQ(mkfifo(dir.Path("t.bin").c_str(), 0666), 0); },
       fs::file_type::fifo},
      {"socket", [&socket](const TempDir& dir) { socket = BindSocket(dir.Path("t.bin")); },
       fs::file_type::socket},
      // As root, a device node of its own: a program that replaced it must
      // not be able to replace the machine's /dev/null instead.
      {"device",
       [](const TempDir& dir) {
         if (RunningAsRoot()) {
           // On Linux, character device 1, 3 is the null device, so this node behaves like
           // /dev/null.
           ASSERT_EQ(mknod(dir.Path("t.bin").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         } else {
           fs::create_symlink("/dev/null", dir.Root / "t.bin");
         }
       },
       fs::file_type::character},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    dir.Write("t.wav", tapegen::TapeWav(OneBlock));
    c.Plant(dir);
    const ChildResult run = RunCassdec(dir.Path(""), {"t.wav"}, {.TimeoutSeconds = 10});
    EXPECT_EQ(LastLine(run.Stdout), "Unable to open t.bin for writing\n");
    EXPECT_EQ(run.ExitStatus, 1);
    // fs::status follows links, so the device case gives the same type for a node and for a link
    // to /dev/null.
    EXPECT_EQ(fs::status(dir.Root / "t.bin").type(), c.Kind);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"t.bin", "t.wav"}));
    if (socket >= 0) close(socket);
    // Resetting it keeps the next case from closing a descriptor number that is no longer its own.
    socket = -1;
  }
}

TEST(HostileFiles, PathsCannotDriveATerminal) {
  if (const std::string why = WhyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
  struct Case {
    std::string Path;
    std::string OnTerminal;
  };
  // Control characters become dots, including 0x9B both as a lone byte and as the UTF-8 pair C2
  // 9B, which gives one dot. Accented letters and the euro sign pass unchanged. The literals are
  // split after \x9B because the digits 31 would otherwise be read as part of the escape.
  const std::vector<Case> cases = {
      {"a\x1B]0;x\a\x1B[2J OK.wav", "a.]0;x..[2J OK.wav"},
      {"two\nlines.wav", "two.lines.wav"},
      {"c1 \x9B"
       "31m \xC2\x9B"
       "31m.wav",
       "c1 .31m .31m.wav"},
      {"caf\xC3\xA9 t\xC3\xA4pe \xE2\x82\xAC.wav", "caf\xC3\xA9 t\xC3\xA4pe \xE2\x82\xAC.wav"},
      {"tab\tdel\x7F.wav", "tab.del..wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.OnTerminal);
    TempDir dir;
    // None of these files exists, so the error message is what brings the name to the console.
    const ChildResult terminal = RunCassdec(dir.Path(""), {c.Path}, {.Output = Stdout::Terminal});
    EXPECT_EQ(terminal.Stdout, "File " + c.OnTerminal + " not found\n");
    EXPECT_EQ(terminal.ExitStatus, 1);
    // Through a pipe the name must arrive byte for byte, so that other programs can use it.
    const ChildResult piped = RunCassdec(dir.Path(""), {c.Path});
    EXPECT_EQ(piped.Stdout, "File " + c.Path + " not found\n");
  }
}

TEST(HostileFiles, OutputPathsAreMaskedOnATerminalToo) {
  if (const std::string why = WhyNoTerminal(); !why.empty()) GTEST_SKIP() << why;
  TempDir dir;
  const std::string stem = "x\x1B[2Jy";
  dir.Write(stem + ".wav", tapegen::TapeWav(OneBlock));
  // A directory where the image should go makes the output fail, which brings the derived .bin
  // path into a message.
  dir.MakeDirectory(stem + ".bin");
  const ChildResult run = RunCassdec(dir.Path(""), {stem + ".wav"}, {.Output = Stdout::Terminal});
  EXPECT_EQ(LastLine(run.Stdout), "Unable to open x.[2Jy.bin for writing\n");
  EXPECT_EQ(run.ExitStatus, 1);
}

}  // namespace
}  // namespace cassdec::test
