/*
 * Checks the link rule and the path walk separately. The rule is a pure function of owner ids, so
 * a table of invented users covers it without root or real accounts. The walk runs on a real
 * temporary tree: each case first opens a directory path, then looks one name up in it, as a
 * caller resolving a target would.
 */
#include "host/path_walk.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace cassdec {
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

}  // namespace
}  // namespace cassdec
