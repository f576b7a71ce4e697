/*
 * Compares the printed header report with its exact expected text, including the dashes and empty
 * lines around it. Report puts a header block straight into an image and collects the lines, so
 * neither bit decoding nor a start byte is involved. The cases alter single header bytes to switch
 * between types, plain data and unprintable names.
 */
#include "tape/report.h"

#include <gtest/gtest.h>

#include "tape/bits_for_test.h"
#include "tape/header.h"

namespace cassdec {
namespace {

std::string Report(const std::vector<std::uint8_t>& header, TapeText text = TapeText::Raw) {
  auto image = std::make_unique<TapeImage>();
  std::copy(header.begin(), header.end(), image->Bytes.begin());
  // The state DecodeHeader leaves after a whole 256-byte block.
  image->LastIndex = 255;
  PrintedLines lines;
  PrintHeaderReport(*image, text, lines.Sink());
  return lines.Text;
}

const std::string Dashes = "--------------------------";

TEST(Hex4, FourUpperCaseDigits) {
  EXPECT_EQ(Hex4(0), "0000");
  EXPECT_EQ(Hex4(0x0400), "0400");
  EXPECT_EQ(Hex4(0x1A2F), "1A2F");
  EXPECT_EQ(Hex4(0xFFFF), "FFFF");
}

TEST(PrintHeaderReport, TypeAndNameAlignedAfterSixteenColumnLabels) {
  // The name is printed at its full ten characters, so HELLO keeps five trailing spaces.
  EXPECT_EQ(Report(tapegen::HeaderBlock('B', "HELLO")),
            "\n" + Dashes + "\nProgram type:   B\nProgram name:   HELLO     \n" + Dashes + "\n\n");
}

TEST(PrintHeaderReport, StartAndLengthForTypeOOnly) {
  std::vector<std::uint8_t> header = tapegen::HeaderBlock('O', "GAME");
  // Low byte first: 0x00, 0x04 is start 0400 and 0xFF, 0x12 is length 12FF.
  header[16] = 0x00, header[17] = 0x04, header[18] = 0xFF, header[19] = 0x12;
  EXPECT_EQ(Report(header), "\n" + Dashes +
                                "\nProgram type:   O\nProgram name:   GAME      \n"
                                "Program start:  0400\nProgram length: 12FF\n" +
                                Dashes + "\n\n");
  // The type is case-sensitive: 'o' still counts as a header but gets no start line.
  header[4] = 'o';
  EXPECT_EQ(Report(header).find("Program start"), std::string::npos);
}

TEST(PrintHeaderReport, DataWhenTheSignatureIsMissing) {
  std::vector<std::uint8_t> header = tapegen::HeaderBlock('O', "GAME");
  // One wrong signature byte is enough; the length 1B1B is then the two intact signature bytes at
  // offset 0.
  header[3] = 0x1A;
  EXPECT_EQ(Report(header),
            "\n" + Dashes + "\nProgram type:   DATA\nProgram length: 1B1B\n" + Dashes + "\n\n");
  EXPECT_EQ(Report(std::vector<std::uint8_t>(256, 0)),
            "\n" + Dashes + "\nProgram type:   DATA\nProgram length: 0000\n" + Dashes + "\n\n");
}

TEST(PrintHeaderReport, TapeBytesRawOrMaskedForATerminal) {
  std::vector<std::uint8_t> header = tapegen::HeaderBlock('\t', "");
  // The explicit size of 10 keeps the bytes after the embedded zero, where a plain C string would
  // end.
  const std::string name("A\0\x1B[2J\x7F\x9F\xA0\xFF", 10);
  std::copy(name.begin(), name.end(), header.begin() + 5);
  EXPECT_EQ(Report(header),
            "\n" + Dashes + "\nProgram type:   \t\nProgram name:   " + name + "\n" + Dashes + "\n\n");
  // The tab, 0x00, 0x1B, 0x7F and 0x9F turn into dots, while 0xA0 just past the control range
  // stays.
  EXPECT_EQ(Report(header, TapeText::MaskControls),
            "\n" + Dashes + "\nProgram type:   .\nProgram name:   A..[2J..\xA0\xFF\n" + Dashes + "\n\n");
}

}  // namespace
}  // namespace cassdec
