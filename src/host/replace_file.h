#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/host.h"

namespace cassdec {

// How replacing a file went: created, refused before anything was written,
// or failed while writing (Io says how; the old file is then untouched).
struct Replacement {
  PendingOutcome Outcome = PendingOutcome::Refused;
  IoStatus Io = IoOk;
};

// What cassdec answers for a replacement that failed: the path leads to the
// input, cannot be written, or an I/O failure; nothing once it was written.
std::optional<Refusal> RefusalOf(const Replacement& replacement);

// Replaces the file `name` in `directory` as a whole by `bytes`, through a
// temporary beside it, unless the name leads to the file `read`.
Replacement ReplaceFile(const HostDirectory& directory, const std::string& name, const FileIdentity& read,
                        std::span<const std::uint8_t> bytes);

// The same, the new file's bytes being `parts` one after another.
Replacement ReplaceFile(const HostDirectory& directory, const std::string& name, const FileIdentity& read,
                        std::span<const std::span<const std::uint8_t>> parts);

}  // namespace cassdec
