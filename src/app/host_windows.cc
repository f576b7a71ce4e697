// The host on Windows: the C runtime's low-level I/O in binary mode, which
// reports failures through errno like the POSIX calls, and Win32 for file
// identity and the atomic replacement of the image.

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include "app/host.h"

namespace cassdec {
namespace {

// EIO stands in for an errno of 0, which would equal IoOk and pass for success.
IoStatus LastError() { return errno != 0 ? errno : EIO; }

// The errno value nearest to a Win32 error, for the failure report.
IoStatus FromWin32(DWORD error) {
  // The result joins the errno values that IoFailureText knows: a sharing violation becomes EACCES
  // and is reported as "File access denied".
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    default:
      return EIO;
  }
}

}  // namespace

IoStatus WriteBytes(int fd, std::span<const std::uint8_t> bytes) {
  const int n = _write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
  if (n < 0) return LastError();
  return static_cast<std::size_t>(n) == bytes.size() ? IoOk : IoShortWrite;
}

namespace {

// The directory part of a path, with its separator, or "" for none.
std::string DirectoryPrefix(const std::string& path) {
  // The colon counts as a separator, so "C:tape.wav" gives "C:", and a name can be appended
  // directly to the result.
  const std::size_t last = path.find_last_of(PathSeparators);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit too, so it must be ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

void PrepareHost() {
  // In text mode the runtime would expand the "\n" of "\r\n" once more, giving "\r\r\n".
  _setmode(1, _O_BINARY);  // the line terminator is written as given
  _setmode(2, _O_BINARY);
}

IoStatus WriteStandard(StandardStream stream, std::string_view bytes) {
  return WriteBytes(stream == StandardStream::Output ? 1 : 2,
                    std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool StandardOutputIsTerminal() { return _isatty(1) != 0; }

void AdviseLargeBuffer(std::span<std::uint8_t>) {}

bool IsExistingFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
    // Asking for attributes only, with all sharing allowed, lets this succeed while the file is
    // open elsewhere. FILE_FLAG_BACKUP_SEMANTICS is what allows a directory to be opened.
    const HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  // A file index is unique only within its volume and comes in two halves, so all three numbers
  // must agree. A path that cannot be opened gives false.
  return identity(a, ia) && identity(b, ib) && ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

bool OpenForReading(const std::string& path, int& fd) {
  // Text mode would turn CR LF into LF and take a byte 0x1A as the end of the file.
  fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
  return fd >= 0;
}

IoStatus ReadExactly(int fd, std::span<std::uint8_t> into) {
  while (!into.empty()) {
    // _read returns its count as an int and refuses requests above INT_MAX, so a large buffer is
    // filled in several chunks.
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(into.size(), INT_MAX / 2));
    const int n = _read(fd, into.data(), chunk);
    if (n < 0) return LastError();
    if (n == 0) return IoShortRead;
    into = into.subspan(static_cast<std::size_t>(n));
  }
  return IoOk;
}

IoStatus QuerySize(int fd, std::int64_t& size) {
  // _filelengthi64 returns -1 on failure, so `size` is meaningful only with IoOk.
  size = _filelengthi64(fd);
  return size < 0 ? LastError() : IoOk;
}

IoStatus Rewind(int fd) { return _lseeki64(fd, 0, SEEK_SET) == 0 ? IoOk : LastError(); }

IoStatus CloseFile(int fd) { return _close(fd) == 0 ? IoOk : LastError(); }

bool CreatePendingFile(const std::string& path, PendingFile& file) {
  file.Target = path;
  if (IsDirectory(path)) return false;
  // Mode 2 asks for write permission. A read-only target is thus refused before any data is
  // written, not at the final move.
  if (IsExistingFile(path) && _access(path.c_str(), 2) != 0) return false;  // read-only
  // Part of the name only, so that the temporary's stays within the limit of a name.
  const std::string directory = DirectoryPrefix(path);
  // For "out\a.bin" the first temporary of process 1234 is "out\.a.bin.1234-0.tmp". Staying in the
  // target's directory keeps the final move within one volume.
  const std::string prefix = directory + "." + path.substr(directory.size(), 200) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    file.Temporary = prefix + std::to_string(_getpid()) + "-" + std::to_string(attempt) + ".tmp";
    // _O_EXCL makes a name in use fail with EEXIST, which moves on to the next number. Without
    // _S_IWRITE the file would be left read-only once closed.
    file.Fd = _open(file.Temporary.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (file.Fd >= 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

IoStatus FlushToDevice(int fd) { return _commit(fd) == 0 ? IoOk : LastError(); }

IoStatus CommitPendingFile(PendingFile& file) {
  // The descriptor must be closed before this: _open does not share delete access, so moving a
  // file still open fails with a sharing violation.
  if (MoveFileExA(file.Temporary.c_str(), file.Target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return IoOk;
  }
  // Win32 calls report through GetLastError and not errno, so LastError would not do here.
  return FromWin32(GetLastError());
}

void DiscardPendingFile(PendingFile& file) {
  // Closing comes first because Windows does not delete a file that _open still holds.
  if (file.Fd >= 0) _close(file.Fd);
  file.Fd = -1;
  _unlink(file.Temporary.c_str());
}

}  // namespace cassdec
