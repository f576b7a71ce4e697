// Replacing the output on POSIX systems: which entry a write reaches and
// whether it may be replaced, the private temporary beside it, who owns the
// result, and the signals that must not leave the temporary behind.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

// emscripten's C library, like Linux, has getrandom and no arc4random_buf.
#if defined(__linux__) || defined(__EMSCRIPTEN__)
#include <sys/random.h>
#else
#include <stdlib.h>  // arc4random_buf, on the BSDs and macOS
#endif

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "host/host.h"
#include "host/host_posix.h"
#include "host/path_walk.h"

namespace cassdec {

struct PendingFile {
  Descriptor Directory;   // where the target is, links resolved
  std::string Name;       // the target's name there
  std::string Temporary;  // the temporary's name there
  Descriptor File;        // the temporary, until it is finished
  mode_t Mode = 0;        // permission bits the file gets once complete
  bool Committed = false;
};

mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

namespace {

// The temporary that a terminating signal must remove. Only the handler and
// the functions below touch it, the latter with those signals blocked.
// These are the asynchronous signals whose default action ends the process
// (SIGPIPE and SIGXFSZ are ignored from the start).
constexpr std::array<int, 10> TerminatingSignals = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1,
                                                    SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF};
volatile sig_atomic_t PendingDirectoryFd = -1;
char PendingName[64];

void RemovePendingOnSignal(int signal_number) {
  if (PendingDirectoryFd >= 0) unlinkat(PendingDirectoryFd, PendingName, 0);
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);  // delivered once the handler returns, by the default action
}

sigset_t TerminatingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : TerminatingSignals) sigaddset(&set, s);
  return set;
}

// Blocks the terminating signals for its lifetime.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    const sigset_t set = TerminatingSet();
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_{};
};

// Handles the terminating signals that the process was not told to ignore:
// one the parent ignored stays ignored.
void InstallRemovalHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (const int s : TerminatingSignals) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemovePendingOnSignal;
    action.sa_mask = TerminatingSet();  // one removal at a time
    sigaction(s, &action, nullptr);
  }
}

// A short name that another user cannot guess ahead of the run.
std::string TemporaryName() {
  std::uint64_t random = 0;
#if defined(__linux__) || defined(__EMSCRIPTEN__)
  if (getrandom(&random, sizeof random, 0) != sizeof random) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    random ^= static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
              static_cast<std::uint64_t>(getpid()) << 32;
  }
#else
  arc4random_buf(&random, sizeof random);
#endif
  constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuv";
  std::string name = ".cassdec-";
  for (int i = 0; i < 12; ++i, random >>= 5) name += digits[random & 31];
  return name + ".tmp";
}

// Whether the existing entry may be replaced: a regular file, writable, and
// in a sticky directory one that the process may remove (its own, in its
// own directory, or as root). The directory must be writable.
PendingOutcome CheckTarget(const PathEntry& entry, const struct stat& directory, const FileIdentity& input) {
  if (entry.Exists) {
    const FileIdentity identity{static_cast<std::uint64_t>(entry.Stat.st_dev),
                                static_cast<std::uint64_t>(entry.Stat.st_ino)};
    if (identity == input) return PendingOutcome::IsInput;
    if (!S_ISREG(entry.Stat.st_mode)) return PendingOutcome::Refused;
    if (faccessat(entry.Directory.Get(), entry.Name.c_str(), W_OK, AT_EACCESS) != 0) {
      return PendingOutcome::Refused;
    }
    const uid_t self = geteuid();
    if ((directory.st_mode & S_ISVTX) != 0 && self != 0 && entry.Stat.st_uid != self &&
        directory.st_uid != self) {
      return PendingOutcome::Refused;
    }
  }
  return faccessat(entry.Directory.Get(), ".", W_OK | X_OK, AT_EACCESS) == 0 ? PendingOutcome::Created
                                                                             : PendingOutcome::Refused;
}

// The entry that a write to `name` in `directory` reaches, links followed
// by the rule, and whether it may be replaced.
PendingOutcome FindTarget(const HostDirectory& directory, const std::string& name, const FileIdentity& input,
                          PathEntry& entry, struct stat& holder) {
  if (name.empty() || name == "." || name == "..") return PendingOutcome::Refused;
  if (FindEntry(directory.Fd.Get(), name, entry) != WalkResult::Found) return PendingOutcome::Refused;
  if (fstat(entry.Directory.Get(), &holder) != 0) return PendingOutcome::Refused;
  return CheckTarget(entry, holder, input);
}

}  // namespace

PendingOutcome CreatePendingFile(const HostDirectory& directory, const std::string& name,
                                 const FileIdentity& input, PendingHandle& file) {
  PathEntry entry;
  struct stat holder {};
  const PendingOutcome outcome = FindTarget(directory, name, input, entry, holder);
  if (outcome != PendingOutcome::Created) return outcome;
  auto pending = std::make_unique<PendingFile>();
  pending->Directory = std::move(entry.Directory);
  pending->Name = entry.Name;
  // A replaced file keeps its owner, group and permission bits only where
  // its owner could have replaced it anyway: it is the process's own, or,
  // for root, its owner also owns the directory. Otherwise the new file is
  // the process's, as a new file would be: a file planted at the output
  // does not hand the result to whoever planted it. Never a set-user-ID,
  // set-group-ID or sticky bit.
  const uid_t self = geteuid();
  const bool keep =
      entry.Exists && (entry.Stat.st_uid == self || (self == 0 && entry.Stat.st_uid == holder.st_uid));
  pending->Mode = keep ? entry.Stat.st_mode & 0777 : NewFileMode();
  {
    const SignalsBlocked blocked;
    for (int attempt = 0; attempt < 100 && !pending->File.IsOpen(); ++attempt) {
      pending->Temporary = TemporaryName();
      pending->File.Reset(openat(pending->Directory.Get(), pending->Temporary.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (!pending->File.IsOpen() && errno != EEXIST) break;
    }
    if (!pending->File.IsOpen()) return PendingOutcome::Refused;
    InstallRemovalHandlers();
    std::memcpy(PendingName, pending->Temporary.c_str(), pending->Temporary.size() + 1);
    PendingDirectoryFd = pending->Directory.Get();
  }
  file = PendingHandle(pending.release());
  if (keep && fchown(file->File.Get(), entry.Stat.st_uid, entry.Stat.st_gid) != 0) {
    [[maybe_unused]] const int ignored = fchown(file->File.Get(), static_cast<uid_t>(-1), entry.Stat.st_gid);
  }
  return PendingOutcome::Created;
}

PendingOutcome ProbePendingFile(const HostDirectory& directory, const std::string& name,
                                const FileIdentity& input) {
  PathEntry entry;
  struct stat holder {};
  return FindTarget(directory, name, input, entry, holder);
}

IoStatus WritePendingFile(PendingFile& file, std::span<const std::uint8_t> bytes) {
  return WriteBytes(file.File.Get(), bytes);
}

IoStatus FinishPendingFile(PendingFile& file) {
  IoStatus status = fchmod(file.File.Get(), file.Mode) == 0 ? IoOk : LastError();
  if (status == IoOk && fsync(file.File.Get()) != 0) status = LastError();
  const IoStatus closed = close(file.File.Release()) == 0 ? IoOk : LastError();
  return status != IoOk ? status : closed;
}

IoStatus CommitPendingFile(PendingFile& file) {
  {
    const SignalsBlocked blocked;
    if (renameat(file.Directory.Get(), file.Temporary.c_str(), file.Directory.Get(), file.Name.c_str()) !=
        0) {
      return LastError();
    }
    PendingDirectoryFd = -1;
    file.Committed = true;
  }
  // The new entry is durable once its directory is; a file system that
  // cannot flush a directory (EINVAL) has nothing more to do, and neither
  // has a writer who may not read the directory, which it then holds open
  // for lookups alone (EBADF).
  IoStatus status =
      fsync(file.Directory.Get()) == 0 || errno == EINVAL || errno == EBADF ? IoOk : LastError();
  if (close(file.Directory.Release()) != 0 && status == IoOk) status = LastError();
  return status;
}

void PendingFileDiscard::operator()(PendingFile* file) const {
  {
    const SignalsBlocked blocked;
    file->File.Reset();
    if (!file->Committed && file->Directory.IsOpen())
      unlinkat(file->Directory.Get(), file->Temporary.c_str(), 0);
    PendingDirectoryFd = -1;
  }
  std::default_delete<PendingFile>()(file);
}

}  // namespace cassdec
