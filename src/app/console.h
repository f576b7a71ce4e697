#pragma once

#include <string>
#include <string_view>

#include "app/host.h"

namespace cassdec {

// Writes one line to standard output and flushes it.
void PrintLine(std::string_view text);

// Prints `text` and ends the process with exit status 1.
[[noreturn]] void Fail(std::string_view text);

// The one report of an unexpected I/O failure: "cassdec: TEXT" on standard
// error, then exit status 1.
[[noreturn]] void ReportIoFailure(IoStatus status);

// Reports `status` unless it is IoOk.
void Check(IoStatus status);

// The text that names an I/O failure in the report.
std::string IoFailureText(IoStatus status);

// `format` with its %s replaced by `path`, byte for byte.
std::string WithPath(std::string_view format, std::string_view path);

}  // namespace cassdec
