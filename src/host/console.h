#pragma once

#include <string>
#include <string_view>

#include "front/answer.h"
#include "host/host.h"

namespace cassdec {

// Writes one line to standard output and flushes it.
void PrintLine(std::string_view text);

// Prints `text` and ends the process with exit status 1.
[[noreturn]] void Fail(std::string_view text);

// The name that starts the report of an I/O failure; "cassdec" unless set.
void SetProgramName(std::string_view name);

// The line that reports an unexpected I/O failure, "PROGRAM: TEXT", with
// its line terminator.
std::string IoFailureReport(IoStatus status);

// The one report of an unexpected I/O failure: "PROGRAM: TEXT" on standard
// error, then exit status 1.
[[noreturn]] void ReportIoFailure(IoStatus status);

// Reports `status` unless it is IoOk.
void Check(IoStatus status);

// `path` as cassdec shows it in a line on standard output: byte for byte,
// except that on a terminal its control characters are shown as '.'.
std::string ShownPath(std::string_view path);

}  // namespace cassdec
