#pragma once

// Resolving a path by hand, one name at a time, so that each link on the way
// is checked against one rule before it is followed. The kernel follows
// links for whoever asks; a program run by root on another user's files must
// not follow one that user planted to reach what only root may write or
// read.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace cassdec {

// What decides whether a link may be followed.
struct LinkFacts {
  uid_t Follower = 0;  // the process's effective user
  uid_t LinkOwner = 0;
  uid_t DirectoryOwner = 0;      // of the directory that holds the link
  bool DirectoryShared = false;  // sticky and writable by everyone, like /tmp
  // Of what the link leads to; of its directory where that does not exist yet.
  uid_t TargetOwner = 0;
};

// A user's own links are always followed. Another user's link is followed
// only where the step hands that user nothing new: the link's directory
// belongs to root, or the link's directory and what the link leads to belong
// to one user. In a shared directory, besides, the link must belong to the
// directory's owner, whatever the system's own setting for that.
bool MayFollowLink(const LinkFacts& facts);

// An open descriptor, closed when it goes.
class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int Get() const { return fd_; }
  bool IsOpen() const { return fd_ >= 0; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Where a walk ended.
enum class WalkResult {
  Found,
  Missing,  // a name on the way does not exist, or is no directory
  Refused,  // a link the rule does not allow, a loop, no permission
};

// The directory named by `path`, opened, with every link on the way checked.
// A relative path starts from the directory `from` (or the working
// directory, for AT_FDCWD).
WalkResult OpenDirectoryPath(int from, std::string_view path, Descriptor& directory);

// The entry that `name` in `directory` leads to, once links are followed by
// the rule: the directory that holds it, opened, and its name there. It need
// not exist; when it does, `stat` describes it (never a link).
struct PathEntry {
  Descriptor Directory;
  std::string Name;
  bool Exists = false;
  struct stat Stat {};
};
WalkResult FindEntry(int directory, const std::string& name, PathEntry& entry);

}  // namespace cassdec
