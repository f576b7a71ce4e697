#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "front/admit.h"
#include "host/host.h"
#include "signal/sample_buffer.h"

namespace cassdec {

// Whether the samples of a file are read, from its first bytes and its
// size: nothing when they are, otherwise why not (AdmitRecording).
using Admit = std::optional<Refusal> (*)(std::span<const std::uint8_t, WavHeaderSize> header,
                                         std::int64_t size);

struct LoadedRecording {
  // Why the file was not loaded: NotFound, CannotOpen, IoFailure (Io says
  // which), or what the admitting step answered; nothing once it was.
  std::optional<Refusal> Refused = Refusal::NotFound;
  IoStatus Io = IoOk;
  SampleBuffer Samples;  // the whole file, once loaded
  FileIdentity Identity;
  DirectoryHandle Directory;  // where the file was found, once it was opened
  std::int64_t Size = -1;     // the file's size, once known
  // The first bytes of a file the admitting step refused (up to HeadSize),
  // when asked for: enough to describe its chunks.
  std::vector<std::uint8_t> Head;
};

enum class KeepHead { No, Yes };

// Checks that `path` names a file, opens its directory and the file in it,
// reads its header and size, and unless `admit` refuses them maps it or
// reads it whole in one read; the file is closed again before returning. A
// mapped file that shrinks while its samples are read is handled as
// `onShrink` says; a mapped one is read ahead as `ahead` says.
LoadedRecording LoadRecording(const std::string& path, Admit admit, KeepHead keepHead = KeepHead::No,
                              OnShrink onShrink = OnShrink::Exit, ReadAhead ahead = {});

}  // namespace cassdec
