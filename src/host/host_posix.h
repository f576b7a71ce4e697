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

}  // namespace cassdec
