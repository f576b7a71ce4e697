#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <utility>

#include "host/host.h"

namespace cassdec {
namespace {

IoStatus LastError() { return errno != 0 ? errno : EIO; }

// The permission bits a new file gets: 0666 less the umask.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

// The temporary that a terminating signal must remove. Only the handler and
// the functions below touch it, the latter with those signals blocked.
constexpr std::array<int, 3> TerminatingSignals = {SIGHUP, SIGINT, SIGTERM};
volatile sig_atomic_t PendingDirectoryFd = -1;
char PendingName[64];

void RemovePendingOnSignal(int signal_number) {
  if (PendingDirectoryFd >= 0) unlinkat(PendingDirectoryFd, PendingName, 0);
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);  // delivered once the handler returns, by the default action
}

// Blocks the terminating signals for its lifetime.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : TerminatingSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_{};
};

// Handles the terminating signals that the process was not told to ignore.
void InstallRemovalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int s : TerminatingSignals) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemovePendingOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(s, &action, nullptr);
  }
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel's rule for links in shared directories such as /tmp: a link in
// a sticky, world-writable directory is followed only when it belongs to the
// follower or to the directory's owner. Applied here whatever the system's
// own setting, since the links at the output are resolved by hand.
bool MayFollowLink(const struct stat& directory, const struct stat& link) {
  const bool shared = (directory.st_mode & S_ISVTX) != 0 && (directory.st_mode & S_IWOTH) != 0;
  return !shared || link.st_uid == geteuid() || link.st_uid == directory.st_uid;
}

// A short name that another user cannot guess ahead of the run.
std::string TemporaryName() {
  std::uint64_t random = 0;
  if (getrandom(&random, sizeof random, 0) != sizeof random) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    random ^= static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
              static_cast<std::uint64_t>(getpid()) << 32;
  }
  constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuv";
  std::string name = ".cassdec-";
  for (int i = 0; i < 12; ++i, random >>= 5) name += digits[random & 31];
  return name + ".tmp";
}

// Opens the directory that a write to `path` reaches and leaves `file` on
// the entry to replace there, following links as the kernel would.
PendingOutcome FindTarget(const std::string& path, const FileIdentity& input, PendingFile& file,
                          struct stat& existing, bool& exists) {
  std::string current = path;
  for (int depth = 0; depth <= 40; ++depth) {
    const std::string directory = DirectoryOf(current);
    const std::string name = NameOf(current);
    if (name.empty() || name == "." || name == "..") return PendingOutcome::Refused;
    const int dirfd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return PendingOutcome::Refused;
    struct stat st {};
    if (fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        close(dirfd);
        return PendingOutcome::Refused;
      }
      exists = false;
    } else if (S_ISLNK(st.st_mode)) {
      struct stat dir {};
      std::string target(PATH_MAX, '\0');
      const ssize_t n = fstat(dirfd, &dir) == 0 && MayFollowLink(dir, st)
                            ? readlinkat(dirfd, name.c_str(), target.data(), target.size())
                            : -1;
      close(dirfd);
      if (n <= 0) return PendingOutcome::Refused;
      target.resize(static_cast<std::size_t>(n));
      if (target.front() != '/') target.insert(0, directory).insert(directory.size(), 1, '/');
      current = std::move(target);
      continue;
    } else {
      exists = true;
      existing = st;
      const FileIdentity identity{static_cast<std::uint64_t>(st.st_dev),
                                  static_cast<std::uint64_t>(st.st_ino)};
      const PendingOutcome outcome = identity == input      ? PendingOutcome::IsInput
                                     : !S_ISREG(st.st_mode) ? PendingOutcome::Refused
                                     : faccessat(dirfd, name.c_str(), W_OK, AT_EACCESS) != 0
                                         ? PendingOutcome::Refused
                                         : PendingOutcome::Created;
      if (outcome != PendingOutcome::Created) {
        close(dirfd);
        return outcome;
      }
    }
    file.Directory = directory;
    file.Name = name;
    file.DirectoryFd = dirfd;
    return PendingOutcome::Created;
  }
  return PendingOutcome::Refused;  // a chain of links longer than the kernel follows
}

// What a fault on the mapped samples reports, kept where the handler can
// write it without allocating.
char FaultReport[128];
std::size_t FaultReportLength = 0;

[[noreturn]] void ReportFaultOnSamples(int) {
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, FaultReport, FaultReportLength);
  _exit(1);
}

void UnmapSamples(std::uint8_t* bytes, std::size_t length) {
  munmap(bytes, length);
  signal(SIGBUS, SIG_DFL);
}

}  // namespace

bool MapSamples(int fd, std::int32_t size, SampleBuffer& samples, std::string_view faultReport) {
  if (size <= 0) return false;
  const auto length = static_cast<std::size_t>(size);
  void* bytes = mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (bytes == MAP_FAILED) return false;
  FaultReportLength = std::min(faultReport.size(), sizeof FaultReport);
  std::memcpy(FaultReport, faultReport.data(), FaultReportLength);
  struct sigaction action {};
  action.sa_handler = ReportFaultOnSamples;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
  madvise(bytes, length, MADV_SEQUENTIAL);
  samples.Bytes = std::unique_ptr<std::uint8_t[], SampleRelease>(static_cast<std::uint8_t*>(bytes),
                                                                 SampleRelease{UnmapSamples, length});
  samples.Size = size;
  return true;
}

IoStatus WriteBytes(int fd, std::span<const std::uint8_t> bytes) {
  while (true) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    return static_cast<std::size_t>(n) == bytes.size() ? IoOk : IoShortWrite;
  }
}

void PrepareHost() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  NewFileMode();
}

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

bool OpenForReading(const std::string& path, int& fd, FileIdentity& identity) {
  // Only a regular file is opened at all: opening a device can act on it.
  struct stat st {};
  fd = -1;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  // The name may have been replaced since: what counts is what was opened.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
    close(fd);
    fd = -1;
    return false;
  }
  identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return true;
}

IoStatus ReadExactly(int fd, std::span<std::uint8_t> into) {
  while (!into.empty()) {
    const ssize_t n = read(fd, into.data(), into.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) return IoShortRead;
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

PendingOutcome CreatePendingFile(const std::string& path, const FileIdentity& input, PendingFile& file) {
  struct stat existing {};
  bool exists = false;
  const PendingOutcome outcome = FindTarget(path, input, file, existing, exists);
  if (outcome != PendingOutcome::Created) return outcome;
  // A replaced image keeps its permission bits, never a set-user-ID,
  // set-group-ID or sticky bit of the file it replaces.
  file.Mode = exists ? static_cast<std::uint32_t>(existing.st_mode & 0777) : NewFileMode();
  {
    const SignalsBlocked blocked;
    for (int attempt = 0; attempt < 100 && file.Fd < 0; ++attempt) {
      file.Temporary = TemporaryName();
      file.Fd = openat(file.DirectoryFd, file.Temporary.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (file.Fd < 0 && errno != EEXIST) break;
    }
    if (file.Fd < 0) {
      close(file.DirectoryFd);
      file.DirectoryFd = -1;
      return PendingOutcome::Refused;
    }
    InstallRemovalHandlers();
    std::memcpy(PendingName, file.Temporary.c_str(), file.Temporary.size() + 1);
    PendingDirectoryFd = file.DirectoryFd;
  }
  // Where the process may (root over another user's image), the image keeps
  // its owner and group; otherwise it belongs to whoever ran the program.
  if (exists && fchown(file.Fd, existing.st_uid, existing.st_gid) != 0) {
    [[maybe_unused]] const int ignored = fchown(file.Fd, static_cast<uid_t>(-1), existing.st_gid);
  }
  return PendingOutcome::Created;
}

PendingOutcome ProbePendingFile(const std::string& path, const FileIdentity& input) {
  PendingFile file;
  struct stat existing {};
  bool exists = false;
  PendingOutcome outcome = FindTarget(path, input, file, existing, exists);
  if (outcome == PendingOutcome::Created) {
    if (faccessat(file.DirectoryFd, ".", W_OK | X_OK, AT_EACCESS) != 0) outcome = PendingOutcome::Refused;
    close(file.DirectoryFd);
  }
  return outcome;
}

IoStatus FinishPendingFile(PendingFile& file) {
  IoStatus status = fchmod(file.Fd, file.Mode) == 0 ? IoOk : LastError();
  if (status == IoOk && fsync(file.Fd) != 0) status = LastError();
  const IoStatus closed = close(file.Fd) == 0 ? IoOk : LastError();
  file.Fd = -1;
  return status != IoOk ? status : closed;
}

IoStatus CommitPendingFile(PendingFile& file) {
  {
    const SignalsBlocked blocked;
    if (renameat(file.DirectoryFd, file.Temporary.c_str(), file.DirectoryFd, file.Name.c_str()) != 0) {
      return LastError();
    }
    PendingDirectoryFd = -1;
  }
  // The new entry is durable once its directory is; a file system that
  // cannot flush a directory (EINVAL) has nothing more to do.
  IoStatus status = fsync(file.DirectoryFd) == 0 || errno == EINVAL ? IoOk : LastError();
  if (close(file.DirectoryFd) != 0 && status == IoOk) status = LastError();
  file.DirectoryFd = -1;
  return status;
}

void DiscardPendingFile(PendingFile& file) {
  const SignalsBlocked blocked;
  if (file.Fd >= 0) close(file.Fd);
  file.Fd = -1;
  if (file.DirectoryFd >= 0) {
    if (PendingDirectoryFd >= 0) unlinkat(file.DirectoryFd, file.Temporary.c_str(), 0);
    PendingDirectoryFd = -1;
    close(file.DirectoryFd);
    file.DirectoryFd = -1;
  }
}

}  // namespace cassdec
