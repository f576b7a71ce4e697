#pragma once

// What the programs need of the operating system. Everything specific to a
// platform lives behind these declarations: host_posix.cc,
// pending_file_posix.cc and path_walk.cc on POSIX systems, host_windows.cc
// on Windows.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "front/answer.h"
#include "front/output_path.h"
#include "signal/sample_buffer.h"

namespace cassdec {

// Line terminator of the host's text files; its path separators are in
// front/output_path.h.
#ifdef _WIN32
inline constexpr std::string_view LineTerminator = "\r\n";
#else
inline constexpr std::string_view LineTerminator = "\n";
#endif

// Sets the process up so that I/O failures come back as statuses: a closed
// pipe or a file size limit gives an error instead of a signal.
void PrepareHost();

// After PrepareHost: lets a write into a pipe that nobody reads any more end
// the process at once and quietly, as it ends other filters. Where the host
// has no such signal, the write fails with EPIPE instead.
void EndQuietlyOnClosedPipe();

enum class StandardStream { Output, Error };
IoStatus WriteStandard(StandardStream stream, std::string_view bytes);
bool StandardOutputIsTerminal();
bool StandardErrorIsTerminal();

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

// What a fault on mapped samples does: the file shrank under the mapping.
enum class OnShrink {
  Exit,       // writes the fault report to standard error, exit status 1
  ReadZeros,  // the samples read as zeros from then on, and SamplesShrank() says so
};

// Threads that read a mapped recording ahead of the cycle pass: each takes
// the next chunk of the file, has its pages read in and marks it when it
// holds mid samples only (samples.Known), so that the pass reads none of it;
// a marked chunk's pages are let go at once. None where Helpers is 0, or
// for a file smaller than From bytes.
struct ReadAhead {
  int Helpers = 0;
  std::int64_t From = 0;
  // For tests: the helpers go through the whole file before the pass
  // starts, rather than beside it.
  bool Before = false;
};

// How many processors the process may run on (at least 1).
int AvailableProcessors();

// Maps the first `size` bytes of the open file read-only as `samples`, for
// reading once from start to end; false where the host or the file system
// cannot map it. Until the mapping is released, a fault on it is handled as
// `onShrink` says. With helpers (`ahead`), the pages are read in by them
// instead of all at once here, and releasing the samples stops and joins
// them before the mapping goes; hosts without mapping have none.
bool MapSamples(int fd, std::int32_t size, SampleBuffer& samples, OnShrink onShrink,
                std::string_view faultReport, ReadAhead ahead = {});
// Whether the file under the samples mapped last shrank while they were
// read; cleared by the next call of MapSamples, whether it maps or not.
bool SamplesShrank();

// The directory that holds a path's last name, opened once: the input is
// read from it and the output made in it, so that nothing renamed between
// the two can move the output elsewhere. What it holds depends on the host.
struct HostDirectory;
struct HostDirectoryClose {
  void operator()(HostDirectory* directory) const;
};
using DirectoryHandle = std::unique_ptr<HostDirectory, HostDirectoryClose>;

// Opens the directory of `path` (all but its last name), following only the
// links that the host's link rule allows; null when it cannot.
DirectoryHandle OpenDirectoryOf(const std::string& path);

// Opens the regular file `name` in `directory` for reading, without
// blocking on anything else (a FIFO, a device); false when it cannot be
// opened, is no regular file or is reached through a link the rule refuses.
bool OpenForReading(const HostDirectory& directory, const std::string& name, int& fd, FileIdentity& identity);
IoStatus ReadExactly(int fd, std::span<std::uint8_t> into);
// The bytes from `offset` on, wherever the file's position is; IoShortRead
// where the file ends first.
IoStatus ReadAt(int fd, std::int64_t offset, std::span<std::uint8_t> into);
IoStatus QuerySize(int fd, std::int64_t& size);
IoStatus Rewind(int fd);
IoStatus CloseFile(int fd);

// A new file written beside the one it will replace, so that the path shows
// either its old content or the complete new one, never a part. The
// temporary is private to the process until it is complete; the handle
// removes it unless it was committed.
struct PendingFile;
struct PendingFileDiscard {
  void operator()(PendingFile* file) const;
};
using PendingHandle = std::unique_ptr<PendingFile, PendingFileDiscard>;

enum class PendingOutcome {
  Created,
  Refused,  // the path cannot be written: a directory, a special file, no permission, an untrusted link
  IsInput,  // the path leads to the file that was read
};

// Creates the temporary file for the entry `name` in `directory`.
PendingOutcome CreatePendingFile(const HostDirectory& directory, const std::string& name,
                                 const FileIdentity& input, PendingHandle& file);
// What CreatePendingFile would answer, creating nothing.
PendingOutcome ProbePendingFile(const HostDirectory& directory, const std::string& name,
                                const FileIdentity& input);
// Writes the bytes in one write; IoShortWrite when fewer were stored.
IoStatus WritePendingFile(PendingFile& file, std::span<const std::uint8_t> bytes);
// Flushes the temporary to the device, gives it its final mode and closes it.
IoStatus FinishPendingFile(PendingFile& file);
// Moves the finished file over its target and makes the move durable.
IoStatus CommitPendingFile(PendingFile& file);

}  // namespace cassdec
