#pragma once

// What the programs need of the operating system. Everything specific to a
// platform lives behind these declarations, in host_posix.cc and
// host_windows.cc.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "signal/sample_buffer.h"

namespace cassdec {

// The result of a host call: IoOk, a positive system error number, or one of
// the negative codes below.
using IoStatus = int;
inline constexpr IoStatus IoOk = 0;
inline constexpr IoStatus IoShortRead = -1;   // fewer bytes than asked: end of file
inline constexpr IoStatus IoShortWrite = -2;  // fewer bytes stored than asked
inline constexpr IoStatus IoOutOfMemory = -3;

// Line terminator and path separators of the host's text files and paths.
#ifdef _WIN32
inline constexpr std::string_view LineTerminator = "\r\n";
inline constexpr std::string_view PathSeparators = "\\/:";
#else
inline constexpr std::string_view LineTerminator = "\n";
inline constexpr std::string_view PathSeparators = "/";
#endif

// Sets the process up so that I/O failures come back as statuses: a closed
// pipe or a file size limit gives an error instead of a signal.
void PrepareHost();

enum class StandardStream { Output, Error };
IoStatus WriteStandard(StandardStream stream, std::string_view bytes);
bool StandardOutputIsTerminal();

// Whether `path` names something that exists and is not a directory.
bool IsExistingFile(const std::string& path);

// Which file an open descriptor reads, to tell it from the output.
struct FileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Index = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Asks for the buffer to be backed by large pages before it is first
// touched, where the host offers them: fewer page faults while it is filled.
void AdviseLargeBuffer(std::span<std::uint8_t> buffer);

// Maps the first `size` bytes of the open file read-only as `samples`, for
// reading once from start to end; false where the host or the file system
// cannot map it. Until the mapping is released, a fault on it (the file
// shrank under it) writes `faultReport` to standard error and ends the
// process with exit status 1.
bool MapSamples(int fd, std::int32_t size, SampleBuffer& samples, std::string_view faultReport);

// Opens a regular file for reading, without blocking on anything else (a
// FIFO, a device); false when it cannot be opened or is no regular file.
bool OpenForReading(const std::string& path, int& fd, FileIdentity& identity);
IoStatus ReadExactly(int fd, std::span<std::uint8_t> into);
IoStatus QuerySize(int fd, std::int64_t& size);
IoStatus Rewind(int fd);
IoStatus CloseFile(int fd);

// A new file written beside the one it will replace, so that the path shows
// either its old content or the complete new one, never a part. The
// temporary is private to the process until it is complete.
struct PendingFile {
  std::string Directory;  // where the target is, links resolved
  std::string Name;       // the target's name in Directory
  std::string Temporary;  // the temporary's name in Directory
  int DirectoryFd = -1;
  int Fd = -1;
  std::uint32_t Mode = 0;  // permission bits the file gets once complete
};

enum class PendingOutcome {
  Created,
  Refused,  // the path cannot be written: a directory, a special file, no permission, an untrusted link
  IsInput,  // the path leads to the file that was read
};

// Creates the temporary file for `path`.
PendingOutcome CreatePendingFile(const std::string& path, const FileIdentity& input, PendingFile& file);
// What CreatePendingFile would answer for `path`, creating nothing.
PendingOutcome ProbePendingFile(const std::string& path, const FileIdentity& input);
// Writes the bytes in one write; IoShortWrite when fewer were stored.
IoStatus WriteBytes(int fd, std::span<const std::uint8_t> bytes);
// Flushes the temporary to the device, gives it its final mode and closes it.
IoStatus FinishPendingFile(PendingFile& file);
// Moves the finished file over its target and makes the move durable.
IoStatus CommitPendingFile(PendingFile& file);
// Removes the temporary file, leaving the target as it was.
void DiscardPendingFile(PendingFile& file);

}  // namespace cassdec
