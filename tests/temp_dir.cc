/*
 * Makes a randomly named directory for a test, fills, reads and lists it, and deletes the whole
 * tree when the object goes. The constructor either sets Root to a directory it has just created
 * or throws, and the other methods resolve their names against Root. Modes are set explicitly
 * after creation, so the umask has no say in them. The destructor first gives the owner access to
 * the directories again, since a test may have taken it away.
 */
#include "temp_dir.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace cassdec::test {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// Whether every user may pass through each directory on the way to `path`.
bool OthersMayEnter(const fs::path& path) {
  std::error_code error;
  // An error at any step ends the loop and counts as no.
  for (fs::path p = fs::absolute(path, error); !error; p = p.parent_path()) {
    if ((fs::status(p, error).permissions() & fs::perms::others_exec) == fs::perms::none) return false;
    // Only the root is its own parent, so the walk ends there with every level passed.
    if (p == p.parent_path()) return true;
  }
  return false;
}
#endif

// The temporary directory, or /tmp where root's is one that another user
// cannot enter: children dropped to that user work below it.
fs::path TempBase() {
  fs::path base = fs::temp_directory_path();
#ifndef _WIN32
  if (geteuid() == 0 && !OthersMayEnter(base)) return "/tmp";
#endif
  return base;
}

}  // namespace

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  // create_directory returns false for a name already taken, which leaves Root empty and draws
  // another; after 100 such names it gives up.
  for (int attempt = 0; Root.empty(); ++attempt) {
    if (attempt == 100) throw std::runtime_error("cannot make a temporary directory");
    const auto candidate = TempBase() / ("cassdec-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) Root = candidate;
  }
  // Open to every user, so that a child run without privileges can work here.
  std::filesystem::permissions(Root, std::filesystem::perms::all);
}

TempDir::~TempDir() {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Root, ignored)) {
    // Each directory is opened up before the iterator descends into it on the next step. Links are
    // passed over because permissions would follow them to a target outside the tree.
    if (entry.is_directory(ignored) && !entry.is_symlink(ignored)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(Root, ignored);
}

void TempDir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes, fs::perms mode) const {
  {
    std::ofstream out(Root / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + name);
  }
  // Set once the stream is closed, so a mode without write permission cannot hinder the writing.
  fs::permissions(Root / name, mode);
}

void TempDir::MakeDirectory(const std::string& name, fs::perms mode) const {
  fs::create_directory(Root / name);
  fs::permissions(Root / name, mode);
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Stream buffer iterators take the bytes raw, white space included; an empty file gives an empty
  // vector.
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> TempDir::Read(const std::string& name) const { return ReadFile(Root / name); }

std::vector<std::string> TempDir::List() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Root)) {
    names.push_back(entry.path().lexically_relative(Root).string());
  }
  // Directory order is unspecified, so sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace cassdec::test
