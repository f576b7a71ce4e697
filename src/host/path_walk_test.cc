#include "host/path_walk.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace cassdec {

// How the tests name a walk's result in their failures.
void PrintTo(WalkResult result, std::ostream* out) {
  *out << (result == WalkResult::Found ? "Found" : result == WalkResult::Missing ? "Missing" : "Refused");
}

namespace {

namespace fs = std::filesystem;

// Root must be 0, which MayFollowLink compares with; the other two need only differ from it and
// from each other.
constexpr uid_t Root = 0;
constexpr uid_t Alice = 1000;  // runs the program
constexpr uid_t Mallory = 1001;

TEST(MayFollowLink, TheRuleForEachOwner) {
  struct Case {
    const char* Name;
    LinkFacts Facts;
    bool Followed;
  };
  // Facts are given in order: follower, link owner, directory owner, shared, target owner. With
  // {Root, Mallory, Root, true, Mallory} the shared-directory test refuses before root's ownership
  // of the directory could allow the link.
  const std::vector<Case> cases = {
      {"root's own link, anywhere", {Root, Root, Mallory, false, Mallory}, true},
      {"a user's own link to root's file", {Alice, Alice, Mallory, false, Root}, true},
      {"a user's own link in a shared directory", {Alice, Alice, Root, true, Root}, true},
      {"planted in the planter's own directory, to root's file",
       {Root, Mallory, Mallory, false, Root},
       false},
      {"planted in the planter's own directory, to another user's file",
       {Root, Mallory, Mallory, false, Alice},
       false},
      {"planted in the planter's own directory, to the planter's file",
       {Root, Mallory, Mallory, false, Mallory},
       true},
      {"planted in a directory root owns", {Root, Mallory, Root, false, Alice}, true},
      {"planted in the runner's directory (group-writable), to the runner's file",
       {Alice, Mallory, Alice, false, Alice},
       true},
      {"planted in the runner's directory, to the planter's file",
       {Alice, Mallory, Alice, false, Mallory},
       false},
      {"planted in a shared directory root owns", {Root, Mallory, Root, true, Mallory}, false},
      {"planted in a shared directory of the planter's, to the planter's file",
       {Root, Mallory, Mallory, true, Mallory},
       true},
      {"planted in a shared directory of the planter's, to root's file",
       {Root, Mallory, Mallory, true, Root},
       false},
      {"the directory owner's link in a shared directory of another's",
       {Root, Alice, Mallory, true, Alice},
       false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MayFollowLink(c.Facts), c.Followed) << c.Name;
  }
}

// A directory of the test's own; every link in it belongs to the runner,
// so the walk follows each one and only the resolution itself is tried.
struct WalkDir {
  WalkDir() {
    std::string pattern = (fs::temp_directory_path() / "cassdec-walk-XXXXXX").string();
    // mkdtemp fills in the X's in place, so the pattern must be a writable string.
    Root = mkdtemp(pattern.data());
    fs::create_directories(Root / "real/inner");
    std::ofstream(Root / "real/inner/file") << "x";
    fs::create_directory_symlink("real", Root / "to-real");
    fs::create_symlink("inner/file", Root / "real/to-file");
    // Resolves from real/inner, not from the test's root: chain leads to real/to-file, then to
    // real/inner/file, two links in one lookup.
    fs::create_symlink("../to-file", Root / "real/inner/chain");
    fs::create_symlink(Root / "real/inner", Root / "absolute");
    // Leads to itself, so the walk ends only when the link count passes MaxLinks.
    fs::create_symlink("loop", Root / "loop");
    fs::create_symlink("real/nothing", Root / "dangling");
  }
  // remove_all deletes links without following them, so the loop and the absolute link do no harm
  // here.
  ~WalkDir() { fs::remove_all(Root); }
  WalkDir(const WalkDir&) = delete;
  WalkDir& operator=(const WalkDir&) = delete;
  fs::path Root;
};

TEST(FindEntry, FollowsTheRunnersOwnLinksToTheirEnd) {
  const WalkDir dir;
  struct Case {
    std::string Directory;
    std::string Name;
    WalkResult Result;
    bool Exists;
    std::string Reached;  // the name of what was reached, when found
  };
  // A missing last name is Found with Exists false; a missing or non-directory name on the way is
  // Missing.
  const std::vector<Case> cases = {
      {".", "to-real", WalkResult::Found, true, "real"},
      {"to-real", "to-file", WalkResult::Found, true, "file"},
      {"to-real/inner/..", "to-file", WalkResult::Found, true, "file"},
      {"absolute", "chain", WalkResult::Found, true, "file"},
      {".", "dangling", WalkResult::Found, false, "nothing"},
      {".", "loop", WalkResult::Refused, false, ""},
      {"to-real/missing", "x", WalkResult::Missing, false, ""},
      {"real/inner/file", "x", WalkResult::Missing, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Directory + " " + c.Name);
    Descriptor root(open(dir.Root.c_str(), O_RDONLY | O_DIRECTORY));
    Descriptor directory;
    WalkResult result = OpenDirectoryPath(root.Get(), c.Directory, directory);
    PathEntry entry;
    // A failed first step keeps its own result, since there is no directory to search.
    if (result == WalkResult::Found) result = FindEntry(directory.Get(), c.Name, entry);
    EXPECT_EQ(result, c.Result);
    // Without Found the entry was never filled in, so the last two columns don't apply.
    if (result != WalkResult::Found) continue;
    EXPECT_EQ(entry.Exists, c.Exists);
    EXPECT_EQ(entry.Name, c.Reached);
  }
}

// A fresh directory of the test's own, removed with all it holds.
struct FreshDir {
  FreshDir() {
    std::string pattern = (fs::temp_directory_path() / "cassdec-walk-XXXXXX").string();
    Root = fs::canonical(mkdtemp(pattern.data()));
  }
  ~FreshDir() { fs::remove_all(Root); }
  FreshDir(const FreshDir&) = delete;
  FreshDir& operator=(const FreshDir&) = delete;
  fs::path Root;
};

ino_t InodeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// Lowers the soft limit on open descriptors for its lifetime.
class DescriptorLimit {
 public:
  explicit DescriptorLimit(rlim_t most) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lower = saved_;
    lower.rlim_cur = std::min(most, saved_.rlim_cur);
    setrlimit(RLIMIT_NOFILE, &lower);
  }
  ~DescriptorLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }
  DescriptorLimit(const DescriptorLimit&) = delete;
  DescriptorLimit& operator=(const DescriptorLimit&) = delete;

 private:
  rlimit saved_{};
};

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {}));
}

// Chains of links that the kernel would give up on (it follows 40 in one
// path) and loops, resolved as the last name or on the way to a directory.
// Each is refused as a loop is: by counting the links, long before the
// descriptors that each nested link holds run out. A walk that lost count
// would end only at EMFILE, which it reports as a refusal too; here the
// descriptors are few enough for a miscounted walk to reach that.
TEST(FindEntry, RefusesMoreThanFortyLinksAsALoopWithoutRunningOutOfDescriptors) {
  const FreshDir dir;
  fs::create_directories(dir.Root / "real/inner");
  std::ofstream(dir.Root / "real/inner/file") << "x";
  // "<prefix>0" leads through `links` links to `end`; with "/." after each
  // name, every link is resolved as the directory part of the one before.
  const auto chain = [&](const std::string& prefix, int links, const std::string& end, bool directory) {
    for (int i = 0; i < links; ++i) {
      const std::string next =
          i + 1 == links ? end : prefix + std::to_string(i + 1) + (directory ? "/." : "");
      fs::create_symlink(next, dir.Root / (prefix + std::to_string(i)));
    }
  };
  chain("f", 40, "real/inner/file", false);
  chain("g", 41, "real/inner/file", false);
  chain("h", 1000, "real/inner/file", false);
  chain("d", 40, "real/inner", true);
  chain("e", 41, "real/inner", true);
  chain("c", 1000, "real/inner", true);
  fs::create_symlink("loop", dir.Root / "loop");
  fs::create_symlink("q/.", dir.Root / "p");
  fs::create_symlink("p/.", dir.Root / "q");
  fs::create_symlink("grow/x", dir.Root / "grow");
  struct Case {
    std::string Directory;  // walked to first, from the test's directory
    std::string Name;       // then looked up there
    WalkResult Result;
  };
  const std::vector<Case> cases = {
      {".", "f0", WalkResult::Found},       // 40 links to the file
      {".", "g0", WalkResult::Refused},     // 41
      {".", "h0", WalkResult::Refused},     // 1000
      {"d0", "file", WalkResult::Found},    // 40 links to its directory
      {"e0", "file", WalkResult::Refused},  // 41
      {"c0", "file", WalkResult::Refused},  // 1000
      {".", "loop", WalkResult::Refused},   // a link to itself
      {"p", "file", WalkResult::Refused},   // two directory links to each other
      {".", "grow", WalkResult::Refused},   // a link to a name below itself
      {"grow", "file", WalkResult::Refused},
  };
  const std::size_t before = OpenDescriptors();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Directory + " " + c.Name);
    WalkResult result = WalkResult::Missing;
    PathEntry entry;
    errno = 0;
    {
      // Enough for a walk of 40 links, not for one of a few hundred.
      const DescriptorLimit limit(256);
      Descriptor root(open(dir.Root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_TRUE(root.IsOpen());
      Descriptor directory;
      result = OpenDirectoryPath(root.Get(), c.Directory, directory);
      if (result == WalkResult::Found) result = FindEntry(directory.Get(), c.Name, entry);
    }
    EXPECT_NE(errno, EMFILE) << "the walk ran out of descriptors";
    EXPECT_EQ(result, c.Result);
    if (result == WalkResult::Found) {
      EXPECT_EQ(entry.Name, "file");
    }
  }
  EXPECT_EQ(OpenDescriptors(), before) << "the walks left descriptors open";
}

// A link to an absolute path is resolved from the root, whatever the
// directory that holds it holds: below "links" stand decoys at the names a
// resolution from there would reach.
TEST(FindEntry, ResolvesALinkToAnAbsolutePathFromTheRoot) {
  const FreshDir dir;
  fs::create_directories(dir.Root / "real/inner");
  std::ofstream(dir.Root / "real/inner/file") << "x";
  const fs::path links = dir.Root / "links";
  const fs::path below = dir.Root.relative_path();  // the test's directory, less the leading "/"
  const fs::path top = *below.begin();              // its first name, "tmp" most often
  fs::create_directories(links / below / "real/inner");
  std::ofstream(links / below / "real/inner/file") << "decoy";
  fs::create_directories(links / top);
  fs::create_symlink(dir.Root / "real/inner/file", links / "deep");
  fs::create_symlink(dir.Root / "real", links / "deep-directory");
  fs::create_symlink("/" / top, links / "top");
  fs::create_symlink("/", links / "root");
  struct Case {
    std::string Directory;  // walked to first, from "links"
    std::string Name;
    fs::path Reached;  // what the name leads to
  };
  const std::vector<Case> cases = {
      {".", "deep", dir.Root / "real/inner/file"},
      {"deep-directory/inner", "file", dir.Root / "real/inner/file"},
      {".", "top", "/" / top},
      {".", "root", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Directory + " " + c.Name);
    Descriptor from(open(links.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Descriptor directory;
    WalkResult result = OpenDirectoryPath(from.Get(), c.Directory, directory);
    PathEntry entry;
    if (result == WalkResult::Found) result = FindEntry(directory.Get(), c.Name, entry);
    ASSERT_EQ(result, WalkResult::Found);
    ASSERT_TRUE(entry.Exists);
    EXPECT_EQ(entry.Stat.st_ino, InodeOf(c.Reached));
    struct stat holder {};
    ASSERT_EQ(fstat(entry.Directory.Get(), &holder), 0);
    EXPECT_EQ(holder.st_ino, InodeOf(c.Reached.parent_path()));
  }
}

}  // namespace
}  // namespace cassdec
