#pragma once

// What the POSIX host's files share among themselves; no other code uses
// these.

#include <sys/types.h>

#include <cstdint>
#include <span>

#include "host/host.h"
#include "host/path_walk.h"

namespace cassdec {

struct HostDirectory {
  Descriptor Fd;
};

// errno as a status; EIO where a call failed without setting it.
IoStatus LastError();

// Writes the bytes in one write; IoShortWrite when fewer were stored.
IoStatus WriteBytes(int fd, std::span<const std::uint8_t> bytes);

// The permission bits a new file gets: 0666 less the umask.
mode_t NewFileMode();

struct KnownMid;

// Starts `helpers` threads reading the mapped `bytes` ahead of the pass,
// after stopping any that run; the marks they make of its quiet chunks stay
// until StopReadAhead, which stops and joins them (read_ahead_posix.cc).
// With `wait`, returns once the helpers are done.
const KnownMid* StartReadAhead(std::span<const std::uint8_t> bytes, int helpers, bool wait);
void StopReadAhead();

}  // namespace cassdec
