/*
 * Implements the host calls on POSIX descriptors, handing back errno for a failed call and a
 * negative code for a short transfer. An output file starts in CreatePendingFile, is filled and
 * flushed through its descriptor, and ends in either CommitPendingFile or DiscardPendingFile. The
 * commit works on the paths alone and leaves the descriptor open, so closing it is up to the
 * caller.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "app/host.h"

namespace cassdec {
namespace {

// EIO stands in for an errno of 0, which would equal IoOk and pass for success.
IoStatus LastError() { return errno != 0 ? errno : EIO; }

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that a write to `path` reaches: the end of its chain of links.
std::string ResolveLinks(std::string path) {
  // The limit of 40 links ends the walk when links form a cycle.
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // The size of a link is the length of its target; 4096 bytes serve where it is given as 0.
    // readlink adds no terminating null, so its count sets the final length.
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096), '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0) return path;
    target.resize(static_cast<std::size_t>(n));
    // A relative target counts from the link's own directory: /a/b/link pointing to ../c becomes
    // /a/b/../c.
    if (target.front() != '/') target.insert(0, DirectoryOf(path) + "/");
    path = std::move(target);
  }
  return path;
}

}  // namespace

IoStatus WriteBytes(int fd, std::span<const std::uint8_t> bytes) {
  while (true) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    // A signal arrived before anything was written, so the whole write is repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    return static_cast<std::size_t>(n) == bytes.size() ? IoOk : IoShortWrite;
  }
}

void PrepareHost() { signal(SIGPIPE, SIG_IGN); }

IoStatus WriteStandard(StandardStream stream, std::string_view bytes) {
  const int fd = stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
  return WriteBytes(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

void AdviseLargeBuffer(std::span<std::uint8_t> buffer) {
#ifdef MADV_HUGEPAGE
  // The advice covers the whole pages inside the buffer. It is only advice:
  // a host without large pages fills the buffer as usual.
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // madvise needs a page-aligned start. With 4096-byte pages, a buffer of 10000 bytes that starts
  // 16 past a page boundary skips 4080 bytes and advises one page, 4096 bytes.
  const std::size_t misalign = reinterpret_cast<std::uintptr_t>(buffer.data()) % page;
  const std::size_t skip = misalign == 0 ? 0 : page - misalign;
  if (buffer.size() > skip + page) {
    madvise(buffer.data() + skip, (buffer.size() - skip) / page * page, MADV_HUGEPAGE);
  }
#else
  (void)buffer;
#endif
}

bool IsExistingFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // Inode numbers are unique only within one device, so both are compared. A path that cannot be
  // examined gives false.
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool OpenForReading(const std::string& path, int& fd) {
  fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd >= 0;
}

IoStatus ReadExactly(int fd, std::span<std::uint8_t> into) {
  while (!into.empty()) {
    const ssize_t n = read(fd, into.data(), into.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) return IoShortRead;
    // A read may return less than asked without being at the end, so the rest is asked for again.
    into = into.subspan(static_cast<std::size_t>(n));
  }
  return IoOk;
}

IoStatus QuerySize(int fd, std::int64_t& size) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return LastError();
  size = st.st_size;
  return IoOk;
}

IoStatus Rewind(int fd) { return lseek(fd, 0, SEEK_SET) == 0 ? IoOk : LastError(); }

IoStatus CloseFile(int fd) { return close(fd) == 0 ? IoOk : LastError(); }

bool CreatePendingFile(const std::string& path, PendingFile& file) {
  file.Target = ResolveLinks(path);
  struct stat st {};
  const bool exists = stat(file.Target.c_str(), &st) == 0;
  // rename needs write access to the directory only, so without this test a read-only file would
  // be replaced.
  if (exists && (S_ISDIR(st.st_mode) || access(file.Target.c_str(), W_OK) != 0)) return false;
  const std::size_t slash = file.Target.rfind('/');
  const std::string base = slash == std::string::npos ? file.Target : file.Target.substr(slash + 1);
  // Part of the name only, so that the temporary's stays within the limit of a name.
  const std::string prefix = DirectoryOf(file.Target) + "/." + base.substr(0, 200) + ".";
  // O_EXCL refuses a name already in use with EEXIST, and the next number is tried; another error
  // ends the search.
  for (int attempt = 0; attempt < 100; ++attempt) {
    file.Temporary = prefix + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
    // Mode 0666 less the umask, as for any new file; a replaced file keeps its own bits.
    file.Fd = open(file.Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file.Fd >= 0) break;
    if (errno != EEXIST) return false;
  }
  if (file.Fd < 0) return false;
  // fchmod is not subject to the umask, so the old permissions carry over exactly; the mask drops
  // the file type, as 0100640 becomes 0640.
  if (exists && fchmod(file.Fd, st.st_mode & 07777) != 0) {
    DiscardPendingFile(file);
    return false;
  }
  return true;
}

IoStatus FlushToDevice(int fd) { return fsync(fd) == 0 ? IoOk : LastError(); }

IoStatus CommitPendingFile(PendingFile& file) {
  // Both names are in one directory, and rename swaps the entry in a single step.
  return rename(file.Temporary.c_str(), file.Target.c_str()) == 0 ? IoOk : LastError();
}

void DiscardPendingFile(PendingFile& file) {
  if (file.Fd >= 0) close(file.Fd);
  // A second call then does not close a number that may by now belong to another file.
  file.Fd = -1;
  unlink(file.Temporary.c_str());
}

}  // namespace cassdec
