// The host on POSIX systems: standard streams, reading the recording and
// mapping it. Replacing the output is in pending_file_posix.cc, the walk of
// a path and its link rule in path_walk.cc.

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "host/host.h"
#include "host/host_posix.h"
#include "host/path_walk.h"

#ifndef MAP_ANONYMOUS
#define MAP_ANONYMOUS MAP_ANON
#endif

namespace cassdec {

IoStatus LastError() { return errno != 0 ? errno : EIO; }

IoStatus WriteBytes(int fd, std::span<const std::uint8_t> bytes) {
  while (true) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    return static_cast<std::size_t>(n) == bytes.size() ? IoOk : IoShortWrite;
  }
}

namespace {

// The mapping a fault may hit, and what to do then, kept where the handler
// can use them without allocating.
std::uint8_t* MappedBytes = nullptr;
std::size_t MappedLength = 0;
OnShrink ShrinkAction = OnShrink::Exit;
volatile sig_atomic_t Shrank = 0;
char FaultReport[128];
std::size_t FaultReportLength = 0;

// Where helpers read the mapping too, more than one thread can fault at
// once: the first reports and ends the process, the others wait for that.
std::atomic<bool> FaultReported{false};
static_assert(std::atomic<bool>::is_always_lock_free, "used in a signal handler");

[[noreturn]] void ExitWithFaultReport() {
  if (!FaultReported.exchange(true)) {
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, FaultReport, FaultReportLength);
    _exit(1);
  }
  for (;;) pause();
}

void OnFaultInSamples(int, siginfo_t* info, void*) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const auto start = reinterpret_cast<std::uintptr_t>(MappedBytes);
  if (MappedLength == 0 || at < start || at - start >= MappedLength) {
    // Not a fault on the samples: once the handler returns, it recurs with
    // the default action.
    signal(SIGBUS, SIG_DFL);
    return;
  }
  if (ShrinkAction == OnShrink::Exit) ExitWithFaultReport();
  // The pages of the file give way to pages of zeros, and the read that
  // faulted is made again on those.
  void* zeros = mmap(MappedBytes, MappedLength, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (zeros == MAP_FAILED) ExitWithFaultReport();
  Shrank = 1;
}

void UnmapSamples(std::uint8_t* bytes, std::size_t length) {
  StopReadAhead();  // no helper reads the mapping once it is gone
  munmap(bytes, length);
  signal(SIGBUS, SIG_DFL);
  MappedLength = 0;
}

}  // namespace

bool MapSamples(int fd, std::int32_t size, SampleBuffer& samples, OnShrink onShrink,
                std::string_view faultReport, ReadAhead ahead) {
  Shrank = 0;  // whatever happens to this file, the last one's fault is no longer news
  if (size <= 0) return false;
  const auto length = static_cast<std::size_t>(size);
  const bool helped = ahead.Helpers > 0 && size >= ahead.From;
  int flags = MAP_PRIVATE;
#ifdef MAP_POPULATE
  if (!helped) flags |= MAP_POPULATE;  // the pages are read in now, in large requests
#endif
  void* bytes = mmap(nullptr, length, PROT_READ, flags, fd, 0);
  if (bytes == MAP_FAILED) return false;
  FaultReportLength = std::min(faultReport.size(), sizeof FaultReport);
  std::memcpy(FaultReport, faultReport.data(), FaultReportLength);
  ShrinkAction = onShrink;
  MappedBytes = static_cast<std::uint8_t*>(bytes);
  MappedLength = length;
  struct sigaction action {};
  action.sa_sigaction = OnFaultInSamples;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
  madvise(bytes, length, MADV_SEQUENTIAL);
  samples.Bytes = std::unique_ptr<std::uint8_t[], SampleRelease>(static_cast<std::uint8_t*>(bytes),
                                                                 SampleRelease{UnmapSamples, length});
  samples.Size = size;
  // The handler is in place before any helper reads a page.
  samples.Known = helped ? StartReadAhead({MappedBytes, length}, ahead.Helpers, ahead.Before) : nullptr;
  return true;
}

bool SamplesShrank() { return Shrank != 0; }

int AvailableProcessors() {
#ifdef CPU_COUNT
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

void PrepareHost() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  NewFileMode();
}

void EndQuietlyOnClosedPipe() {
  signal(SIGPIPE, SIG_DFL);
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
}

IoStatus WriteStandard(StandardStream stream, std::string_view bytes) {
  const int fd = stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO;
  return WriteBytes(fd, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }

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

void HostDirectoryClose::operator()(HostDirectory* directory) const {
  std::default_delete<HostDirectory>()(directory);
}

DirectoryHandle OpenDirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view where = slash == std::string::npos ? std::string_view()
                                 : slash == 0               ? std::string_view("/")
                                                            : std::string_view(path).substr(0, slash);
  Descriptor fd;
  if (OpenDirectoryPath(AT_FDCWD, where, fd) != WalkResult::Found) return nullptr;
  return DirectoryHandle(std::make_unique<HostDirectory>(HostDirectory{std::move(fd)}).release());
}

bool OpenForReading(const HostDirectory& directory, const std::string& name, int& fd,
                    FileIdentity& identity) {
  // Only a regular file is opened at all: opening a device can act on it.
  fd = -1;
  PathEntry entry;
  if (FindEntry(directory.Fd.Get(), name, entry) != WalkResult::Found || !entry.Exists ||
      !S_ISREG(entry.Stat.st_mode)) {
    return false;
  }
  Descriptor opened(openat(entry.Directory.Get(), entry.Name.c_str(),
                           O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  // The name may have been replaced since: what counts is what was opened,
  // and it must be what the walk found.
  struct stat st {};
  if (!opened.IsOpen() || fstat(opened.Get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_dev != entry.Stat.st_dev || st.st_ino != entry.Stat.st_ino ||
      fcntl(opened.Get(), F_SETFL, 0) != 0) {
    return false;
  }
  identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  fd = opened.Release();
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

IoStatus ReadAt(int fd, std::int64_t offset, std::span<std::uint8_t> into) {
  while (!into.empty()) {
    const ssize_t n = pread(fd, into.data(), into.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LastError();
    if (n == 0) return IoShortRead;
    into = into.subspan(static_cast<std::size_t>(n));
    offset += n;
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

}  // namespace cassdec
