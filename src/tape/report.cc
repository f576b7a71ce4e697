/*
 * Formats the decoded header block as a few lines of text and hands them one at a time to the
 * sink, framed by dashes and empty lines. Only the type and name come straight from the tape, so
 * masking applies to them alone; numbers go through Hex4.
 */
#include "tape/report.h"

#include "tape/header.h"

namespace cassdec {
namespace {

constexpr std::string_view Dashes = "--------------------------";

// Covers the control codes below 0x20, 0x7F, and the range 0x80 to 0x9F; bytes from 0xA0 up are
// shown as they are.
bool IsControl(std::uint8_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

std::string TapeBytes(const TapeImage& image, std::int32_t offset, std::int32_t size, TapeText text) {
  std::string out;
  for (std::int32_t i = offset; i < offset + size; ++i) {
    const std::uint8_t c = image.Bytes[static_cast<std::size_t>(i)];
    out += text == TapeText::MaskControls && IsControl(c) ? '.' : static_cast<char>(c);
  }
  return out;
}

}  // namespace

std::string Hex4(std::uint16_t value) {
  constexpr std::string_view digits = "0123456789ABCDEF";
  std::string out(4, '0');
  // Fills from the right, lowest four bits first: 0x1A2F yields F, 2, A, 1.
  for (int i = 3; i >= 0; --i, value = static_cast<std::uint16_t>(value >> 4))
    out[static_cast<std::size_t>(i)] = digits[value & 0xF];
  return out;
}

void PrintHeaderReport(const TapeImage& image, TapeText text, const LineSink& print) {
  print("");
  print(Dashes);
  if (NoHeader(image)) {
    print("Program type:   DATA");
    // These two bytes are the data's own first bytes, low byte first.
    print("Program length: " + Hex4(Word16At(image, DataLengthOffset)));
  } else {
    print("Program type:   " + TapeBytes(image, ProgramTypeOffset, 1, text));
    print("Program name:   " + TapeBytes(image, ProgramNameOffset, ProgramNameSize, text));
    if (ProgramType(image) == TypeStream) {
      print("Program start:  " + Hex4(Word16At(image, ProgramStartOffset)));
      print("Program length: " + Hex4(Word16At(image, ProgramLengthOffset)));
    }
  }
  print(Dashes);
  print("");
}

}  // namespace cassdec
