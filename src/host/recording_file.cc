/*
 * Loads one recording whole: the file is opened through its directory, its header and size go to
 * the caller's `admit`, and an admitted file is mapped or, failing that, read into a buffer. One
 * descriptor serves all steps, and the header read moves its position, so each later read from it
 * rewinds first. Once the file is open, I/O failures end in Failed, which keeps the directory,
 * identity and size found so far.
 */
#include "host/recording_file.h"

#include <algorithm>
#include <array>
#include <new>

#include "front/output_path.h"
#include "host/console.h"

namespace cassdec {
namespace {

// Drops the samples so that a partly filled buffer never leaves with an error. The parameter is a
// reference, so the return needs the move to avoid a copy.
LoadedRecording Failed(LoadedRecording& recording, IoStatus status) {
  recording.Refused = Refusal::IoFailure;
  recording.Io = status;
  recording.Samples = {};
  return std::move(recording);
}

// Reads the first bytes of the file again, for the description of a file
// that is not loaded.
IoStatus ReadHead(int fd, LoadedRecording& recording) {
  // A file shorter than HeadSize gives a head of its own length, so the exact read does not run
  // past the end.
  recording.Head.resize(static_cast<std::size_t>(std::min<std::int64_t>(recording.Size, HeadSize)));
  IoStatus status = Rewind(fd);
  if (status == IoOk) status = ReadExactly(fd, recording.Head);
  return status;
}

}  // namespace

LoadedRecording LoadRecording(const std::string& path, Admit admit, KeepHead keepHead, OnShrink onShrink,
                              ReadAhead ahead) {
  LoadedRecording recording;
  if (!IsExistingFile(path)) return recording;
  int fd = -1;
  recording.Directory = OpenDirectoryOf(path);
  if (!recording.Directory ||
      !OpenForReading(*recording.Directory, LastName(path, PathSeparators), fd, recording.Identity)) {
    recording.Refused = Refusal::CannotOpen;
    return recording;
  }
  std::array<std::uint8_t, WavHeaderSize> header{};
  IoStatus status = ReadExactly(fd, header);
  if (status == IoOk) status = QuerySize(fd, recording.Size);
  // Admission already empties Refused here, before any sample is loaded; a later failure has to
  // set it again.
  if (status == IoOk) recording.Refused = admit(header, recording.Size);
  if (status == IoOk && recording.Refused) {
    if (keepHead == KeepHead::Yes) status = ReadHead(fd, recording);
    const IoStatus closed = CloseFile(fd);
    if (status == IoOk) status = closed;
    if (status != IoOk) return Failed(recording, status);
    return recording;
  }
  // Relies on `admit` to refuse sizes beyond 32 bits; after a failed step the value goes unused.
  const auto size = static_cast<std::int32_t>(recording.Size);
  if (status == IoOk &&
      MapSamples(fd, size, recording.Samples, onShrink, IoFailureReport(IoShortRead), ahead)) {
    if (const IoStatus closed = CloseFile(fd); closed != IoOk) return Failed(recording, closed);
    recording.Refused.reset();
    return recording;
  }
  // Where the file cannot be mapped, it is read in one read into a buffer.
  if (status == IoOk) status = Rewind(fd);
  if (status == IoOk) {
    try {
      recording.Samples = AllocateSampleBuffer(static_cast<std::int32_t>(recording.Size));
    } catch (const std::bad_alloc&) {
      status = IoOutOfMemory;
    }
  }
  if (status == IoOk) {
    const std::span<std::uint8_t> buffer(recording.Samples.Bytes.get(),
                                         static_cast<std::size_t>(recording.Size));
    AdviseLargeBuffer(buffer);
    status = ReadExactly(fd, buffer);
  }
  if (status != IoOk) {
    CloseFile(fd);  // the first failure is the one reported
    return Failed(recording, status);
  }
  if (const IoStatus closed = CloseFile(fd); closed != IoOk) return Failed(recording, closed);
  recording.Refused.reset();
  return recording;
}

}  // namespace cassdec
