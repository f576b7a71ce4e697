#pragma once

// What the program needs of the operating system. Everything specific to a
// platform lives behind these declarations, in host_posix.cc and
// host_windows.cc.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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
// pipe gives an error instead of a signal.
void PrepareHost();

enum class StandardStream { Output, Error };
IoStatus WriteStandard(StandardStream stream, std::string_view bytes);
bool StandardOutputIsTerminal();

// Whether `path` names something that exists and is not a directory.
bool IsExistingFile(const std::string& path);

// Whether both paths name one file, links followed.
bool IsSameFile(const std::string& a, const std::string& b);

// Asks for the buffer to be backed by large pages before it is first
// touched, where the host offers them: fewer page faults while it is filled.
void AdviseLargeBuffer(std::span<std::uint8_t> buffer);

// Input files, read as bytes.
bool OpenForReading(const std::string& path, int& fd);
IoStatus ReadExactly(int fd, std::span<std::uint8_t> into);
IoStatus QuerySize(int fd, std::int64_t& size);
IoStatus Rewind(int fd);
IoStatus CloseFile(int fd);

// A new file written beside the one it will replace, so that the path shows
// either its old content or the complete new one, never a part.
struct PendingFile {
  std::string Target;  // the path to replace, links resolved
  std::string Temporary;
  int Fd = -1;
};

// Creates the temporary file for `path`; false when the output cannot be
// created there (its directory not writable, the path a directory, or an
// existing file not writable).
bool CreatePendingFile(const std::string& path, PendingFile& file);
// Writes the bytes in one write; IoShortWrite when fewer were stored.
IoStatus WriteBytes(int fd, std::span<const std::uint8_t> bytes);
// Flushes what was written to fd through to the device.
IoStatus FlushToDevice(int fd);
// Moves the finished file over its target.
IoStatus CommitPendingFile(PendingFile& file);
// Closes and removes the temporary file, leaving the target as it was.
void DiscardPendingFile(PendingFile& file);

}  // namespace cassdec
