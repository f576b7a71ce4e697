#pragma once

#include <string>
#include <string_view>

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

// The text that names an I/O failure in the report.
std::string IoFailureText(IoStatus status);

// `format` with its %s replaced by `path`, byte for byte.
std::string Substitute(std::string_view format, std::string_view path);

// `format` with its %s replaced by `path`: byte for byte, except that on a
// terminal the path's control characters are shown as '.'.
std::string WithPath(std::string_view format, std::string_view path);

// The length of the well-formed UTF-8 sequence of two to four bytes at the
// start of `text`, with the character it encodes; 0 when there is none.
std::size_t Utf8Sequence(std::string_view text, char32_t& character);

// The length of the piece at the start of `text`: one character that shows
// as text (printable ASCII, or a well-formed UTF-8 character that is no C1
// control), with `shown` set; otherwise one byte, with `shown` clear.
std::size_t NextPiece(std::string_view text, bool& shown);

// `text` with every byte or character that could drive a terminal shown as
// '.': C0 controls, DEL, and C1 controls whether sent as single bytes or
// encoded in UTF-8. Other UTF-8 characters stay as they are.
std::string MaskTerminalControls(std::string_view text);

// Whether every piece of `text` shows as text (see NextPiece).
bool ShowsAsText(std::string_view text);

// `text` with every byte that could end a line or drive a terminal written
// as \xNN: C0 controls, DEL, C1 controls in either form, and every byte that
// is not part of well-formed UTF-8. A backslash is written twice, so that
// the text reads back one way. Other characters stay as they are.
std::string EscapedText(std::string_view text);

}  // namespace cassdec
