#pragma once

#include <cstdint>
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

// Replaces the file at `path` as a whole by `bytes`, through a temporary
// beside it, unless the path leads to the file `read`.
Replacement ReplaceFile(const std::string& path, const FileIdentity& read,
                        std::span<const std::uint8_t> bytes);

}  // namespace cassdec
