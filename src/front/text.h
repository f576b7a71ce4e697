#pragma once

// Text as the programs show it: paths put into lines, and text that could
// drive a terminal, a shell or a picture's markup masked or escaped. Every
// escaper of the programs is here.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace cassdec {

// `format` with its %s replaced by `path`, byte for byte.
std::string Substitute(std::string_view format, std::string_view path);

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

// Tape bytes as text: printable ASCII as it is, a backslash as \\ and
// every other byte as \xNN.
std::string EscapedBytes(std::span<const std::uint8_t> bytes);

// `text` as one literal argument of a POSIX shell: in single quotes, each
// quote inside written as '\''.
std::string ShellQuoted(std::string_view text);

// Bytes as XML character data: well-formed UTF-8 text with &, <, >, " and '
// escaped; every control character, and every byte that is not part of a
// well-formed UTF-8 sequence, written out as \xNN.
std::string XmlText(std::string_view bytes);

}  // namespace cassdec
