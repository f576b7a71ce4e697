// The host on Windows: the C runtime's low-level I/O in binary mode, which
// reports failures through errno like the POSIX calls, and Win32 for file
// identity and the atomic replacement of the image.

#define _CRT_RAND_S  // rand_s, from the system's random source
#include <stdlib.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <string>

#include "host/host.h"

namespace cassdec {
namespace {

// Implements the host's stream and file operations with C runtime descriptors, and uses Win32 for
// attributes, file identity and the final move. An input is opened through a directory prefix and
// yields a descriptor and an identity; the output's checks compare that identity with the
// target's, so that the input is not overwritten. Output goes to a temporary beside the target:
// create, write, finish, then commit, in that order, with the discard removing whatever was not
// committed. Runtime failures are read from errno straight after the failing call, before another
// call can change it.
IoStatus LastError() { return errno != 0 ? errno : EIO; }

// The errno value nearest to a Win32 error, for the failure report.
IoStatus FromWin32(DWORD error) {
  // A sharing violation, where another process holds the file open, counts as denied access.
  // Errors not listed become EIO, so a failed move still yields a failure status.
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

IoStatus WriteBytes(int fd, std::span<const std::uint8_t> bytes) {
  // A partial write is reported, not continued, so the caller must treat IoShortWrite as a failure
  // of the whole span.
  const int n = _write(fd, bytes.data(), static_cast<unsigned>(bytes.size()));
  if (n < 0) return LastError();
  return static_cast<std::size_t>(n) == bytes.size() ? IoOk : IoShortWrite;
}

// The directory part of a path, with its separator, or "" for none.
std::string DirectoryPrefix(const std::string& path) {
  // The separator is kept so that a name can be appended directly: with the last one at index 3,
  // substr(0, 4) returns the first four characters.
  const std::size_t last = path.find_last_of(PathSeparators);
  return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

// Volume serial and 64-bit file index together tell whether two paths reach one file, whatever
// their spelling. The index comes in two halves: high 1 and low 2 give 0x100000002. On failure
// `identity` is left as it was.
bool IdentityOf(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) == 0) return false;
  identity = {info.dwVolumeSerialNumber,
              (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

// A short name that another user cannot guess ahead of the run.
std::string TemporaryName() {
  unsigned int high = 0, low = 0;
  if (rand_s(&high) != 0 || rand_s(&low) != 0) {
    high = static_cast<unsigned>(GetTickCount());
    low = static_cast<unsigned>(_getpid());
  }
  // Twelve digits of five bits use 60 of the 64 bits, lowest first: the value 33 gives "11"
  // followed by ten zeros.
  std::uint64_t random = (static_cast<std::uint64_t>(high) << 32) | low;
  constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuv";
  std::string name = ".cassdec-";
  for (int i = 0; i < 12; ++i, random >>= 5) name += digits[random & 31];
  return name + ".tmp";
}

bool IsRegularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool IsDirectory(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  // The comparison has to come first: INVALID_FILE_ATTRIBUTES has all bits set, so a missing path
  // would otherwise pass for a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// Windows has no directory handles to open files relative to: the directory
// is the path's prefix, with its separator.
struct HostDirectory {
  std::string Prefix;
};

// Fd and Temporary record what is still to be undone: an Fd of 0 or more is to be closed, a
// nonempty Temporary is to be deleted. Each step that settles one of them must reset it.
struct PendingFile {
  std::string Directory;  // the target's directory, with its separator, or ""
  std::string Name;       // the target's name there
  std::string Temporary;  // the temporary's name there, until it is moved
  int Fd = -1;
};

// Must run before anything is written, since text mode would turn each "\n" into "\r\n".
void PrepareHost() {
  _setmode(1, _O_BINARY);  // the line terminator is written as given
  _setmode(2, _O_BINARY);
}

// Windows raises no signal for a closed pipe; the failed write comes back as a status from
// WriteStandard.
void EndQuietlyOnClosedPipe() {}

IoStatus WriteStandard(StandardStream stream, std::string_view bytes) {
  return WriteBytes(stream == StandardStream::Output ? 1 : 2,
                    std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

bool StandardOutputIsTerminal() { return _isatty(1) != 0; }

bool StandardErrorIsTerminal() { return _isatty(2) != 0; }

void AdviseLargeBuffer(std::span<std::uint8_t>) {}

// Windows keeps the one read into a buffer.
bool MapSamples(int, std::int32_t, SampleBuffer&, OnShrink, std::string_view, ReadAhead) { return false; }

// MapSamples maps nothing here, so no mapping can be cut short by a shrinking file.
bool SamplesShrank() { return false; }

int AvailableProcessors() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  return std::max(1, static_cast<int>(info.dwNumberOfProcessors));
}

// Unlike IsRegularFile, this accepts devices; CheckTarget relies on the difference to refuse them.
bool IsExistingFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

void HostDirectoryClose::operator()(HostDirectory* directory) const {
  std::default_delete<HostDirectory>()(directory);
}

// Nothing is looked up here: a directory that does not exist shows up when a file in it is opened
// or created.
DirectoryHandle OpenDirectoryOf(const std::string& path) {
  return DirectoryHandle(std::make_unique<HostDirectory>(HostDirectory{DirectoryPrefix(path)}).release());
}

bool OpenForReading(const HostDirectory& directory, const std::string& name, int& fd,
                    FileIdentity& identity) {
  const std::string path = directory.Prefix + name;
  fd = -1;
  if (!IsRegularFile(path)) return false;
  fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
  if (fd < 0) return false;
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  // The earlier check went by path; this one asks the opened handle itself. The handle belongs to
  // `fd`, so _close releases both.
  if (GetFileType(handle) != FILE_TYPE_DISK || !IdentityOf(handle, identity)) {
    _close(fd);
    fd = -1;
    return false;
  }
  return true;
}

IoStatus ReadExactly(int fd, std::span<std::uint8_t> into) {
  while (!into.empty()) {
    // _read returns its count as an int, so a request must stay within INT_MAX. A span of 3 GiB
    // takes at least four reads: three of 1073741823 bytes and one of 3.
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(into.size(), INT_MAX / 2));
    const int n = _read(fd, into.data(), chunk);
    if (n < 0) return LastError();
    // Zero means end of file with bytes still wanted; what was read so far stays in the buffer.
    if (n == 0) return IoShortRead;
    into = into.subspan(static_cast<std::size_t>(n));
  }
  return IoOk;
}

// Moves the descriptor's position: 50 bytes read at offset 100 leave it at 150, where a following
// ReadExactly goes on.
IoStatus ReadAt(int fd, std::int64_t offset, std::span<std::uint8_t> into) {
  if (_lseeki64(fd, offset, SEEK_SET) != offset) return LastError();
  return ReadExactly(fd, into);
}

IoStatus QuerySize(int fd, std::int64_t& size) {
  size = _filelengthi64(fd);
  return size < 0 ? LastError() : IoOk;
}

IoStatus Rewind(int fd) { return _lseeki64(fd, 0, SEEK_SET) == 0 ? IoOk : LastError(); }

IoStatus CloseFile(int fd) { return _close(fd) == 0 ? IoOk : LastError(); }

namespace {

// The checks of the target that come before the temporary is made.
PendingOutcome CheckTarget(const HostDirectory& directory, const std::string& name, const FileIdentity& input,
                           PendingFile& file) {
  file.Directory = directory.Prefix;
  file.Name = name;
  const std::string path = file.Directory + file.Name;
  // IsExistingFile is false for a directory, so without this test one would fall through to
  // Created.
  if (IsDirectory(path)) return PendingOutcome::Refused;
  if (IsExistingFile(path)) {
    FileIdentity identity;
    // Asks for attributes alone and shares everything, so that a file already open elsewhere, as
    // the input may be, can still be identified.
    const HANDLE h = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    const bool known = h != INVALID_HANDLE_VALUE && IdentityOf(h, identity);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // Comes before the write check, so that a read-only input is reported as the input and not as
    // a refused target.
    if (known && identity == input) return PendingOutcome::IsInput;
    if (!IsRegularFile(path) || _access(path.c_str(), 2) != 0) return PendingOutcome::Refused;
  }
  return PendingOutcome::Created;
}

}  // namespace

PendingOutcome CreatePendingFile(const HostDirectory& directory, const std::string& name,
                                 const FileIdentity& input, PendingHandle& handle) {
  // A plain unique_ptr holds the file until the open succeeds. PendingFileDiscard would unlink
  // Temporary, which after EEXIST names a file that is not ours.
  auto file = std::make_unique<PendingFile>();
  if (const PendingOutcome outcome = CheckTarget(directory, name, input, *file);
      outcome != PendingOutcome::Created) {
    return outcome;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    file->Temporary = TemporaryName();
    file->Fd = _open((file->Directory + file->Temporary).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                     _S_IREAD | _S_IWRITE);
    if (file->Fd >= 0) {
      handle = PendingHandle(file.release());
      return PendingOutcome::Created;
    }
    // _O_EXCL makes the open fail on a name already taken, which a new name can cure; another
    // error would only repeat.
    if (errno != EEXIST) break;
  }
  return PendingOutcome::Refused;
}

// Runs the same target checks as CreatePendingFile but creates nothing, so its answer is a
// forecast.
PendingOutcome ProbePendingFile(const HostDirectory& directory, const std::string& name,
                                const FileIdentity& input) {
  PendingFile file;
  const PendingOutcome outcome = CheckTarget(directory, name, input, file);
  if (outcome != PendingOutcome::Created) return outcome;
  // An empty prefix stands for the working directory, which _access needs spelled out.
  const std::string where = file.Directory.empty() ? "." : file.Directory;
  return _access(where.c_str(), 2) == 0 ? outcome : PendingOutcome::Refused;
}

IoStatus WritePendingFile(PendingFile& file, std::span<const std::uint8_t> bytes) {
  return WriteBytes(file.Fd, bytes);
}

// Call before CommitPendingFile, as Windows does not move a file the runtime still holds open. The
// close happens even if the flush failed, and the first failure is the one returned.
IoStatus FinishPendingFile(PendingFile& file) {
  const IoStatus status = _commit(file.Fd) == 0 ? IoOk : LastError();
  const IoStatus closed = _close(file.Fd) == 0 ? IoOk : LastError();
  file.Fd = -1;
  return status != IoOk ? status : closed;
}

IoStatus CommitPendingFile(PendingFile& file) {
  if (MoveFileExA((file.Directory + file.Temporary).c_str(), (file.Directory + file.Name).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // The temporary's name no longer exists, so the discard must not try to delete it. After a
    // failed move the name stays set and the discard removes the file.
    file.Temporary.clear();
    return IoOk;
  }
  return FromWin32(GetLastError());
}

void PendingFileDiscard::operator()(PendingFile* file) const {
  // Closing comes first, because Windows refuses to delete a file the runtime has open.
  if (file->Fd >= 0) _close(file->Fd);
  if (!file->Temporary.empty()) _unlink((file->Directory + file->Temporary).c_str());
  std::default_delete<PendingFile>()(file);
}

}  // namespace cassdec
