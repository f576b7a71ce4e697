#pragma once

// The encodings the repair reads from a WAV file: PCM of any width and
// float samples, plain or as the sub-format of WAVE_FORMAT_EXTENSIBLE. Both
// readers ask this of a file before they decode anything, so that no other
// codec ever sees a recording and both refuse the same files in the same
// words.

#include <cstdint>
#include <span>
#include <string>

namespace cassdec::repair {

// Why the samples of the RIFF WAVE file `bytes` are not read, naming their
// encoding as its first format chunk gives it, e.g. "IMA ADPCM is not read:
// convert it to PCM first". Empty for PCM and float, for a file that is no
// RIFF WAVE file, and where no format chunk names an encoding (none, or too
// short): the reader says what is wrong then.
std::string UnreadEncoding(std::span<const std::uint8_t> bytes);

}  // namespace cassdec::repair
