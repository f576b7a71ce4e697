#include "host/path_walk.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <climits>

namespace cassdec {

bool MayFollowLink(const LinkFacts& facts) {
  if (facts.LinkOwner == facts.Follower) return true;
  if (facts.DirectoryShared && facts.LinkOwner != facts.DirectoryOwner) return false;
  return facts.DirectoryOwner == 0 || facts.DirectoryOwner == facts.TargetOwner;
}

void Descriptor::Reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

namespace {

constexpr int MaxLinks = 40;  // as many as the kernel follows in one path

bool IsShared(const struct stat& directory) {
  return (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
}

WalkResult Failure(int error) {
  return error == ENOENT || error == ENOTDIR ? WalkResult::Missing : WalkResult::Refused;
}

WalkResult FindCounting(int directory, const std::string& name, PathEntry& entry, int& links);

// Opens the directory `name` in `at` to look names up in it. One that may
// be searched but not read (a home directory of mode 0711) still serves as
// a way through, where the host can open it for that alone.
int OpenDirectory(int at, const char* name, int flags) {
  const int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
#ifdef O_PATH
  if (fd < 0 && errno == EACCES) return openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | flags);
#endif
  return fd;
}

// The root: the directory that is its own parent. An emulator running a
// program of another architecture may give "/" to its own directory of that
// system's files; the climb from there reaches the root of the paths.
Descriptor OpenRoot() {
  Descriptor root(OpenDirectory(AT_FDCWD, "/", 0));
  for (int depth = 0; root.IsOpen() && depth < 64; ++depth) {
    struct stat self {};
    struct stat parent {};
    if (fstat(root.Get(), &self) != 0 || fstatat(root.Get(), "..", &parent, 0) != 0 ||
        (self.st_dev == parent.st_dev && self.st_ino == parent.st_ino)) {
      break;
    }
    root.Reset(OpenDirectory(root.Get(), "..", 0));
  }
  return root;
}

WalkResult OpenCounting(int from, std::string_view path, Descriptor& directory, int& links) {
  Descriptor current = path.starts_with('/') ? OpenRoot() : Descriptor(OpenDirectory(from, ".", 0));
  if (!current.IsOpen()) return Failure(errno);
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string name(path.substr(0, slash));
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (name.empty() || name == ".") continue;
    PathEntry entry;
    if (const WalkResult found = FindCounting(current.Get(), name, entry, links);
        found != WalkResult::Found) {
      return found;
    }
    if (!entry.Exists || !S_ISDIR(entry.Stat.st_mode)) return WalkResult::Missing;
    Descriptor next(OpenDirectory(entry.Directory.Get(), entry.Name.c_str(), O_NOFOLLOW));
    if (!next.IsOpen()) return Failure(errno);
    // What was opened must be what was checked, not something renamed there since.
    struct stat opened {};
    if (fstat(next.Get(), &opened) != 0 || opened.st_dev != entry.Stat.st_dev ||
        opened.st_ino != entry.Stat.st_ino) {
      return WalkResult::Refused;
    }
    current = std::move(next);
  }
  directory = std::move(current);
  return WalkResult::Found;
}

// The link `name` in `directory`, described by `link`: where it leads, if
// the rule allows following it.
WalkResult FollowLink(int directory, const std::string& name, int linkFd, const struct stat& link,
                      PathEntry& entry, int& links) {
  if (++links > MaxLinks) return WalkResult::Refused;
  std::string target(PATH_MAX, '\0');
  const ssize_t n = linkFd >= 0 ? readlinkat(linkFd, "", target.data(), target.size())
                                : readlinkat(directory, name.c_str(), target.data(), target.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return WalkResult::Refused;
  target.resize(static_cast<std::size_t>(n));
  const std::string_view text = target;
  const std::size_t slash = text.rfind('/');
  const std::string_view where = slash == std::string_view::npos ? std::string_view()
                                 : slash == 0                    ? std::string_view("/")
                                                                 : text.substr(0, slash);
  const std::string_view leaf = slash == std::string_view::npos ? text : text.substr(slash + 1);
  const std::string last(leaf.empty() ? std::string_view(".") : leaf);
  Descriptor targetDirectory;
  if (const WalkResult opened = OpenCounting(directory, where, targetDirectory, links);
      opened != WalkResult::Found) {
    return opened;
  }
  PathEntry reached;
  if (const WalkResult found = FindCounting(targetDirectory.Get(), last, reached, links);
      found != WalkResult::Found) {
    return found;
  }
  struct stat holder {};
  struct stat targetHolder {};
  if (fstat(directory, &holder) != 0) return WalkResult::Refused;
  if (!reached.Exists && fstat(reached.Directory.Get(), &targetHolder) != 0) return WalkResult::Refused;
  const LinkFacts facts{.Follower = geteuid(),
                        .LinkOwner = link.st_uid,
                        .DirectoryOwner = holder.st_uid,
                        .DirectoryShared = IsShared(holder),
                        .TargetOwner = reached.Exists ? reached.Stat.st_uid : targetHolder.st_uid};
  if (!MayFollowLink(facts)) return WalkResult::Refused;
  entry = std::move(reached);
  return WalkResult::Found;
}

WalkResult FindCounting(int directory, const std::string& name, PathEntry& entry, int& links) {
  struct stat st {};
  Descriptor link;
#ifdef O_PATH
  // The link is described and read through one descriptor, so that it
  // cannot be swapped for another between the two.
  link.Reset(openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  const bool described = link.IsOpen() && fstat(link.Get(), &st) == 0;
#else
  const bool described = fstatat(directory, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
#endif
  if (!described && errno != ENOENT) return Failure(errno);
  if (described && S_ISLNK(st.st_mode)) return FollowLink(directory, name, link.Get(), st, entry, links);
  entry.Directory.Reset(fcntl(directory, F_DUPFD_CLOEXEC, 0));
  if (!entry.Directory.IsOpen()) return WalkResult::Refused;
  entry.Name = name;
  entry.Exists = described;
  entry.Stat = st;
  return WalkResult::Found;
}

}  // namespace

WalkResult OpenDirectoryPath(int from, std::string_view path, Descriptor& directory) {
  int links = 0;
  return OpenCounting(from, path, directory, links);
}

WalkResult FindEntry(int directory, const std::string& name, PathEntry& entry) {
  int links = 0;
  return FindCounting(directory, name, entry, links);
}

}  // namespace cassdec
