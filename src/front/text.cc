/*
 * Rewrites text for the place it will be shown in. Four of the functions share one loop: NextPiece
 * measures the piece at the front and says whether it shows, the caller acts on it, and
 * remove_prefix moves on. NextPiece relies on Utf8Sequence for bytes from 0x80 on and returns at
 * least 1, which is what makes those loops end. EscapedBytes and ShellQuoted go byte by byte
 * instead.
 */
#include "front/text.h"

#include <algorithm>
#include <cstdio>

namespace cassdec {

std::string Substitute(std::string_view format, std::string_view path) {
  std::string text(format);
  // Only the first %s is replaced and the inserted path is not searched again, so a %s inside the
  // path survives.
  if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path);
  return text;
}

std::size_t Utf8Sequence(std::string_view text, char32_t& character) {
  // The first byte is read before any length check, so `text` must not be empty.
  const auto lead = static_cast<unsigned char>(text[0]);
  // A lead below 0xC2 gives 0, ASCII included; one above 0xF4 gets 3 here and is turned away by
  // the next line.
  const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() < length) return 0;
  // Keeps the lead's payload bits: for length 3 the mask is 0x0F, so 0xE2 gives 2, and 0x82 0xAC
  // then bring it to 0x20AC.
  character = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    character = (character << 6) | (next & 0x3F);
  }
  // Refuses characters that fit a shorter form: 0xE0 0x80 0xAF decodes to 0x2F, below 0x800.
  const char32_t smallest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (character < smallest || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) return 0;
  return length;
}

std::size_t NextPiece(std::string_view text, bool& shown) {
  const auto byte = static_cast<unsigned char>(text[0]);
  if (byte < 0x80) {
    shown = byte >= 0x20 && byte != 0x7F;
    return 1;
  }
  char32_t character = 0;
  const std::size_t length = Utf8Sequence(text, character);
  // A C1 control encoded in UTF-8 is one piece, not shown.
  shown = length > 0 && character > 0x9F;
  return std::max<std::size_t>(length, 1);
}

std::string MaskTerminalControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    bool shown = false;
    const std::size_t length = NextPiece(text, shown);
    const auto byte = static_cast<unsigned char>(text[0]);
    // Bytes from 0xA0 on that are not UTF-8 stay: they are text in Latin-1.
    if (shown || (length == 1 && byte >= 0xA0)) {
      out.append(text.substr(0, length));
    } else {
      // One dot per piece, not per byte: 0xC2 0x9B becomes a single '.'.
      out += '.';
    }
    text.remove_prefix(length);
  }
  return out;
}

bool ShowsAsText(std::string_view text) {
  while (!text.empty()) {
    bool shown = false;
    text.remove_prefix(NextPiece(text, shown));
    if (!shown) return false;
  }
  return true;
}

std::string EscapedText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    bool shown = false;
    const std::size_t length = NextPiece(text, shown);
    // Must come before the test of `shown`: a backslash is printable and would otherwise be copied
    // undoubled.
    if (text[0] == '\\') {
      out += "\\\\";
    } else if (shown) {
      out.append(text.substr(0, length));
    } else {
      for (const char c : text.substr(0, length)) {
        char hex[8];
        // Without the cast a negative char would be widened and print as more than two digits.
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
        out += hex;
      }
    }
    text.remove_prefix(length);
  }
  return out;
}

std::string EscapedBytes(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) {
    if (b == '\\') {
      text += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      text += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      text += hex;
    }
  }
  return text;
}

std::string ShellQuoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string XmlText(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    bool shown = false;
    const std::size_t length = NextPiece(bytes, shown);
    const auto b = static_cast<unsigned char>(bytes[0]);
    // U+FFFE and U+FFFF are the characters beyond the controls that XML
    // leaves out of its text (surrogates are no UTF-8 to begin with).
    char32_t character = 0;
    // NextPiece does not hand out the character, so it is decoded again; both excluded characters
    // take three bytes.
    if (shown && length == 3 && Utf8Sequence(bytes, character) == 3 && character >= 0xFFFE) shown = false;
    if (!shown) {
      for (const char c : bytes.substr(0, length)) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
        out += hex;
      }
    } else if (length > 1) {
      out.append(bytes.substr(0, length));
    } else {
      switch (b) {
        case '&':
          out += "&amp;";
          break;
        case '<':
          out += "&lt;";
          break;
        case '>':
          out += "&gt;";
          break;
        case '"':
          out += "&quot;";
          break;
        case '\'':
          out += "&apos;";
          break;
        default:
          out += static_cast<char>(b);
      }
    }
    bytes.remove_prefix(length);
  }
  return out;
}

}  // namespace cassdec
