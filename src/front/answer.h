#pragma once

// What cassdec answers when it writes no image, and the one line it prints
// for each answer. cassdec prints these lines; cassinfo and the page tell
// from the same mapping what cassdec would print, and the picture and the
// repair writers answer with it for their own files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tape/failure.h"

namespace cassdec {

// The result of a host call: IoOk, a positive system error number, or one of
// the negative codes below.
using IoStatus = int;
inline constexpr IoStatus IoOk = 0;
inline constexpr IoStatus IoShortRead = -1;   // fewer bytes than asked: end of file
inline constexpr IoStatus IoShortWrite = -2;  // fewer bytes stored than asked
inline constexpr IoStatus IoOutOfMemory = -3;

// Why cassdec writes no image: it refuses the input, decoding fails, or the
// image's path cannot be written.
enum class Refusal {
  NotFound,             // no such file, or a directory
  CannotOpen,           // exists but cannot be opened, or is no regular file
  InvalidFormat,        // not 1 channel, 44,100 Hz, 8 bits
  TooLarge,             // too large for the sample buffer
  IoFailure,            // an unexpected I/O failure, reported on standard error
  HeaderStartNotFound,  // no start byte before the search bound
  DataStartNotFound,    // a body's start byte is missing
  OutputIsInput,        // the image's path leads to the input
  CannotWrite,          // the image's path cannot be written
};

Refusal RefusalOf(FailureKind failure);

// Whether cassdec reports the refusal on standard error, as "cassdec: " and
// its line; every other refusal is one line on standard output.
constexpr bool OnStandardError(Refusal refusal) { return refusal == Refusal::IoFailure; }

// The line cassdec prints for `refusal`. `path` is the file it names, as it
// is to be shown: the input's path, or for OutputIsInput and CannotWrite the
// path that was to be written. `io` is the failure of an IoFailure.
std::string RefusalLine(Refusal refusal, std::string_view path, IoStatus io = IoOk);

// The line with which a writer of another file beside the input (the
// picture, the repaired copy) tells why `path` was not written: the
// refusal's line, an I/O failure's text after the path.
std::string WriteFailureLine(Refusal refusal, std::string_view path, IoStatus io);

// The text that names an I/O failure in the report.
std::string IoFailureText(IoStatus status);

}  // namespace cassdec
