#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "signal/sample_buffer.h"

namespace cassdec {

// How far loading a recording got.
enum class LoadStatus {
  Loaded,
  NotFound,       // no such file, or a directory
  CannotOpen,     // exists but cannot be opened, or is no regular file
  InvalidFormat,  // not 1 channel, 44,100 Hz, 8 bits
  TooLarge,       // too large for the sample buffer
  IoFailure,      // an unexpected failure: Io says which
};

struct LoadedRecording {
  LoadStatus Status = LoadStatus::NotFound;
  IoStatus Io = IoOk;
  SampleBuffer Samples;  // the whole file, when Loaded
  FileIdentity Identity;
  DirectoryHandle Directory;  // where the file was found, once it was opened
  std::int64_t Size = -1;     // the file's size, once known
  // The first bytes of a file refused for its format or size (up to
  // HeadSize), when asked for: enough to describe its chunks.
  std::vector<std::uint8_t> Head;
};

inline constexpr std::size_t HeadSize = 4096;

enum class KeepHead { No, Yes };

// Checks that `path` names a file, opens its directory and the file in it,
// checks its format and size and maps it or reads it whole in one read; the
// file is closed again before returning. A mapped file that shrinks while
// its samples are read is handled as `onShrink` says.
LoadedRecording LoadRecording(const std::string& path, KeepHead keepHead = KeepHead::No,
                              OnShrink onShrink = OnShrink::Exit);

}  // namespace cassdec
