// Fault injection for the end-to-end tests, loaded into the program with
// LD_PRELOAD. CASSDEC_FAULT names what happens to a regular file open for
// writing only (the image's temporary):
//   fsync          fsync fails with EIO
//   close          close closes it and then reports EIO
//   stop-at-write  the process stops itself (SIGSTOP) before the write
// and, for a regular file open for reading only (the recording):
//   rename-at-read    before the first read, CASSDEC_FAULT_FROM is renamed
//                     to CASSDEC_FAULT_TO, as another process could
//   shrink-at-close   before the file named CASSDEC_FAULT_FILE (its last
//                     name) is closed, it is truncated to nothing
//   pread-eio         each read at an offset (pread) from byte
//                     CASSDEC_FAULT_FROM on fails with EIO, as a disk that
//                     fails while the repair reads the recording
// and, for a directory flushed (as right after a written file is renamed
// into it):
//   swap-after-rename  CASSDEC_FAULT_FROM is renamed to CASSDEC_FAULT_TO, as
//                      another user who owns the directory could the moment
//                      the file appears
// and, for a directory opened to be read (not a name held):
//   swap-at-open  the first time the directory opened is named as the last
//                 name of CASSDEC_FAULT_TO, it and CASSDEC_FAULT_FROM change
//                 places just before, as another user who owns the
//                 directory above could between the program's look at the
//                 name and its open
// and, for any file:
//   mmap           mapping it fails with ENODEV, as on a file system that
//                  cannot map; each refusal appends a line to the file
//                  CASSDEC_FAULT_NOTES names, if it names one
// With CASSDEC_FAULT_NOTES set, whatever the fault, each madvise that lets
// pages of a mapping go (MADV_DONTNEED) appends "let go N" (N bytes) there,
// and each that reads them in (MADV_POPULATE_READ) "read in N".
// With CASSDEC_FAULT_RANDOM=counter, getrandom fills each buffer with the
// number of its call (0, 1, 2 ...), so the names made from it are known.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>  // renameat2
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool FaultIs(const char* name) {
  const char* fault = getenv("CASSDEC_FAULT");
  return fault != nullptr && std::strcmp(fault, name) == 0;
}

bool IsRegularFileOpenFor(int fd, int mode) {
  struct stat st {};
  const int flags = fcntl(fd, F_GETFL);
#ifdef O_PATH
  if (flags >= 0 && (flags & O_PATH) != 0) return false;  // a name held, not a file open
#endif
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && (flags & O_ACCMODE) == mode;
}

bool IsWrittenFile(int fd) { return IsRegularFileOpenFor(fd, O_WRONLY); }

bool IsDirectory(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// Truncates the file open at `fd` when its last name is CASSDEC_FAULT_FILE.
void ShrinkIfNamed(int fd) {
  const char* name = getenv("CASSDEC_FAULT_FILE");
  char link[64];
  char path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (name == nullptr || n <= 0) return;
  path[n] = '\0';
  const char* slash = std::strrchr(path, '/');
  if (slash != nullptr && std::strcmp(slash + 1, name) == 0) truncate(path, 0);
}

// Whether `name`, opened with `flags`, is the directory CASSDEC_FAULT_TO names.
bool IsSwappedDirectory(const char* name, int flags) {
  const char* to = getenv("CASSDEC_FAULT_TO");
  if (to == nullptr || (flags & O_DIRECTORY) == 0) return false;
#ifdef O_PATH
  if ((flags & O_PATH) != 0) return false;
#endif
  const char* slash = std::strrchr(to, '/');
  return std::strcmp(name, slash != nullptr ? slash + 1 : to) == 0;
}

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int fsync(int fd) {
  static const auto next = Next<int (*)(int)>("fsync");
  if (IsWrittenFile(fd)) {
    if (FaultIs("fsync")) {
      errno = EIO;
      return -1;
    }
  }
  if (FaultIs("swap-after-rename") && IsDirectory(fd)) {
    rename(getenv("CASSDEC_FAULT_FROM"), getenv("CASSDEC_FAULT_TO"));
  }
  return next(fd);
}

ssize_t write(int fd, const void* buf, size_t n) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  if (FaultIs("stop-at-write") && IsWrittenFile(fd)) raise(SIGSTOP);
  return next(fd, buf, n);
}

ssize_t read(int fd, void* buf, size_t nbytes) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
  static bool renamed = false;
  if (FaultIs("rename-at-read") && !renamed && IsRegularFileOpenFor(fd, O_RDONLY)) {
    renamed = true;
    rename(getenv("CASSDEC_FAULT_FROM"), getenv("CASSDEC_FAULT_TO"));
  }
  return next(fd, buf, nbytes);
}

// Both names, whichever the program's headers call.
ssize_t pread(int fd, void* buf, size_t nbytes, off_t offset) {
  static const auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
  const char* from = getenv("CASSDEC_FAULT_FROM");
  if (FaultIs("pread-eio") && from != nullptr && offset >= std::atoll(from) &&
      IsRegularFileOpenFor(fd, O_RDONLY)) {
    errno = EIO;
    return -1;
  }
  return next(fd, buf, nbytes, offset);
}

ssize_t pread64(int fd, void* buf, size_t nbytes, off_t offset) { return pread(fd, buf, nbytes, offset); }

int close(int fd) {
  static const auto next = Next<int (*)(int)>("close");
  if (FaultIs("shrink-at-close") && IsRegularFileOpenFor(fd, O_RDONLY)) ShrinkIfNamed(fd);
  const bool fail = FaultIs("close") && IsWrittenFile(fd);
  const int result = next(fd);
  if (fail && result == 0) {
    errno = EIO;
    return -1;
  }
  return result;
}

int openat(int fd, const char* file, int oflag, ...) {
  static const auto next = Next<int (*)(int, const char*, int, ...)>("openat");
  // The mode comes only with the flags that create a file.
  bool creates = (oflag & O_CREAT) != 0;
#ifdef O_TMPFILE
  creates = creates || (oflag & O_TMPFILE) == O_TMPFILE;
#endif
  mode_t mode = 0;
  if (creates) {
    va_list rest;
    va_start(rest, oflag);
    mode = static_cast<mode_t>(va_arg(rest, int));
    va_end(rest);
  }
  static bool swapped = false;
  if (FaultIs("swap-at-open") && !swapped && IsSwappedDirectory(file, oflag)) {
    swapped = true;
    renameat2(AT_FDCWD, getenv("CASSDEC_FAULT_FROM"), AT_FDCWD, getenv("CASSDEC_FAULT_TO"), RENAME_EXCHANGE);
  }
  return next(fd, file, oflag, mode);
}

// Both names, whichever the program's C library binds.
void* mmap(void* addr, size_t len, int prot, int flags, int fd, off_t offset) {
  static const auto next = Next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  if (FaultIs("mmap") && (flags & MAP_ANONYMOUS) == 0 && fd >= 0) {
    if (const char* notes = getenv("CASSDEC_FAULT_NOTES")) {
      const int out = open(notes, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
      if (out >= 0) {
        [[maybe_unused]] const ssize_t written = write(out, "mmap refused\n", 13);
        close(out);
      }
    }
    errno = ENODEV;
    return MAP_FAILED;
  }
  return next(addr, len, prot, flags, fd, offset);
}

void* mmap64(void* addr, size_t len, int prot, int flags, int fd, off_t offset) {
  return mmap(addr, len, prot, flags, fd, offset);
}

int madvise(void* addr, size_t len, int advice) {
  static const auto next = Next<int (*)(void*, size_t, int)>("madvise");
  const char* notes = getenv("CASSDEC_FAULT_NOTES");
  const char* what = advice == MADV_DONTNEED ? "let go" : nullptr;
#ifdef MADV_POPULATE_READ
  if (advice == MADV_POPULATE_READ) what = "read in";
#endif
  if (notes != nullptr && what != nullptr) {
    const int out = open(notes, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (out >= 0) {
      char line[64];
      const int n = std::snprintf(line, sizeof line, "%s %zu\n", what, len);
      [[maybe_unused]] const ssize_t written = write(out, line, static_cast<size_t>(n));
      close(out);
    }
  }
  return next(addr, len, advice);
}

ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  static const auto next = Next<ssize_t (*)(void*, size_t, unsigned int)>("getrandom");
  const char* mode = getenv("CASSDEC_FAULT_RANDOM");
  if (mode == nullptr || std::strcmp(mode, "counter") != 0) return next(buffer, length, flags);
  static unsigned char calls = 0;
  std::memset(buffer, calls++, length);
  return static_cast<ssize_t>(length);
}

}  // extern "C"
