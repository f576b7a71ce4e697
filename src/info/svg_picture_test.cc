#include "info/svg_picture.h"

#include <gtest/gtest.h>

#include <regex>

#include "front/text.h"
#include "info/listing.h"
#include "info/programs.h"
#include "info/slice_cycles.h"

#include "signal/sample_buffer.h"
#include "tapegen/tape.h"
#include "tapegen/wav.h"

namespace cassdec::info {
namespace {

TEST(SvgPicture, StaysSmallForAWholeSideOfManyBlocks) {
  // A 45-minute recording whose bit stream is full, with 250 blocks.
  Analysis a;
  a.Path = "side.wav";
  a.Signal.Samples = std::int64_t{44100} * 45 * 60;
  for (int i = 0; i < SliceCount; ++i) {
    a.Slices.push_back(
        {44 + a.Signal.Samples * i / SliceCount, a.Signal.Samples / SliceCount, 100, 5000, 9000});
  }
  a.Bits = std::make_unique<BitStream>();
  a.Bits->N = BitCapacity;
  a.Image = std::make_unique<TapeImage>();
  a.Image->Bytes.fill(0x1B);
  for (std::int32_t bit = 0; bit < BitCapacity; ++bit) {
    a.Trace.Cycles.Start.push_back(44 + bit * 200);
    a.Trace.Cycles.Count.push_back(bit % 2 == 0 ? 15 : 31);
  }
  for (std::int32_t count = 0; count < 4000; ++count) a.Cycles.Histogram[count] = count;
  a.Trace.HeaderStart = 64;
  for (std::int32_t block = 0; block < 250; ++block) a.Trace.Sections.push_back({2200 + block * 2120, 256});
  a.Trace.Cursor = BitCapacity - 5;
  a.End = DecodingEnd::NoFurtherBlock;
  a.ExitStatus = 0;
  a.ImageBytes = 256 * 251;
  const std::string svg = SvgPicture(a);
  EXPECT_LT(svg.size(), 1'000'000u);
  EXPECT_TRUE(svg.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg "));
  EXPECT_TRUE(svg.ends_with("</svg>\n"));
  EXPECT_NE(svg.find(">45:00</text>"), std::string::npos) << "the time axis reaches the end";
  EXPECT_NE(svg.find("block 250: 256 bytes"), std::string::npos);
}

// A decoded analysis of nothing, to fill in.
Analysis Empty() {
  Analysis a;
  a.Path = "t.wav";
  a.Bits = std::make_unique<BitStream>();
  a.Image = std::make_unique<TapeImage>();
  a.End = DecodingEnd::NoHeaderStart;
  a.Signal.Samples = 44100;
  return a;
}

// The value of `attribute` in the element of `svg` that holds `title`.
std::string AttributeOfTitled(const std::string& svg, const std::string& title,
                              const std::string& attribute) {
  const std::size_t at = svg.find("<title>" + title + "</title>");
  if (at == std::string::npos) return "no element titled " + title;
  const std::size_t element = svg.rfind('<', at - 1);
  const std::string tag = svg.substr(element, at - element);
  const std::size_t value = tag.find(" " + attribute + "=\"");
  if (value == std::string::npos) return "no " + attribute;
  const std::size_t from = value + attribute.size() + 3;
  return tag.substr(from, tag.find('"', from) - from);
}

TEST(SvgPicture, EachFindingWithAPlaceIsMarkedWithItsMessage) {
  Analysis a = Empty();
  a.Slices = {{44, 44100, 0, 44100, 0}};
  a.Findings = {{.Code = "length", .Message = "block <3> missing", .Damage = true, .Sample = 22072},
                {.Code = "leading", .Message = "noise before", .Sample = 0},
                {.Code = "level", .Message = "too quiet"},
                {.Code = "speed", .Message = "past the end", .Sample = 200000}};
  const std::string svg = SvgPicture(a);
  // Halfway along the strip, in the colour of a failure; advice at its start.
  EXPECT_EQ(AttributeOfTitled(svg, "length (damage): block &lt;3&gt; missing", "stroke"), "#D55E00");
  EXPECT_EQ(AttributeOfTitled(svg, "length (damage): block &lt;3&gt; missing", "x1"), "520");
  EXPECT_EQ(AttributeOfTitled(svg, "leading: noise before", "stroke"), "#56B4E9");
  EXPECT_EQ(AttributeOfTitled(svg, "leading: noise before", "x1"), "70");
  // No place, or one outside what is shown: no mark.
  EXPECT_EQ(svg.find("too quiet"), std::string::npos);
  EXPECT_EQ(svg.find("past the end"), std::string::npos);
  EXPECT_NE(svg.find(">findings</text>"), std::string::npos);
  EXPECT_EQ(SvgPicture(Empty()).find(">findings</text>"), std::string::npos);
}

// A <text> element of a picture: where it is, how it is drawn and what it says (XML).
struct Text {
  double X = 0, Y = 0;
  std::string Attributes;
  std::string Content;
};

std::vector<Text> TextsOf(const std::string& svg) {
  std::vector<Text> texts;
  const std::regex element("<text x=\"([0-9.-]+)\" y=\"([0-9.-]+)\"([^>]*)>([^<]*)</text>");
  for (std::sregex_iterator i(svg.begin(), svg.end(), element), end; i != end; ++i) {
    texts.push_back({std::stod((*i)[1]), std::stod((*i)[2]), (*i)[3], (*i)[4]});
  }
  return texts;
}

// How many characters XML text shows: an entity or a UTF-8 character is one.
double Shown(const std::string& xml) {
  double shown = 0;
  for (std::size_t i = 0; i < xml.size(); ++i) {
    if (xml[i] == '&') i = std::min(xml.find(';', i), xml.size() - 1);
    if ((static_cast<unsigned char>(xml[i]) & 0xC0) != 0x80) ++shown;
  }
  return shown;
}

// Every text element (but the rotated one) lies within the picture's width
// by the layout's estimate: below 0.6 of the font size a character, 0.7 in bold.
void ExpectEveryTextFits(const std::string& svg) {
  for (const Text& t : TextsOf(svg)) {
    if (t.Attributes.find("transform") != std::string::npos) continue;
    const double size = t.Attributes.find("font-size=\"16\"") != std::string::npos ? 16 : 12;
    const bool bold = t.Attributes.find("font-weight=\"bold\"") != std::string::npos;
    const double width = Shown(t.Content) * size * (bold ? 0.7 : 0.6);
    const double left = t.Attributes.find("text-anchor=\"end\"") != std::string::npos      ? t.X - width
                        : t.Attributes.find("text-anchor=\"middle\"") != std::string::npos ? t.X - width / 2
                                                                                           : t.X;
    EXPECT_GE(left, 0) << t.Content;
    EXPECT_LE(left + width, 1000) << t.Content;
  }
}

// The picture's height, from its root element.
double HeightOf(const std::string& svg) {
  std::smatch m;
  std::regex_search(svg, m, std::regex("<svg [^>]* height=\"([0-9.]+)\""));
  return m.empty() ? -1 : std::stod(m[1]);
}

TEST(SvgPicture, TheWholeVerdictAndNameAreDrawnWrappedToTheWidth) {
  std::string message = "The <first> & only";
  for (int i = 0; i < 40; ++i) message += " word" + std::to_string(i);
  const std::string word(150, 'n');  // longer than a line: broken inside, every letter kept
  for (const bool decoded : {true, false}) {
    SCOPED_TRACE(decoded ? "decoded" : "not decoded");
    Analysis a = Empty();
    if (!decoded) a.End = DecodingEnd::NotRun;
    a.ExitStatus = 0;
    a.Path = "a folder/" + word + "/with a \"long\" name.wav";
    a.Findings = {{.Code = "length", .Message = message, .Damage = true}};
    const std::string svg = SvgPicture(a);
    ExpectEveryTextFits(svg);
    const std::vector<Text> texts = TextsOf(svg);
    // The lines in red, in order, are the verdict; those in the title's size,
    // the name, broken at its spaces or inside its long word.
    std::string verdict, name;
    double last = 0;
    for (const Text& t : texts) {
      if (t.Attributes.find("font-size=\"16\"") != std::string::npos) {
        name += t.Content;
        last = t.Y;
      } else if (t.Attributes.find("fill=\"#D55E00\"") != std::string::npos && t.Y < 70 + last) {
        verdict += (verdict.empty() ? "" : " ") + t.Content;
        last = t.Y;
      }
    }
    EXPECT_EQ(verdict, "suspect: The &lt;first&gt; &amp; only" + message.substr(18));
    std::string expected = "cassinfo: a folder/" + word + "/with a &quot;long&quot; name.wav";
    std::erase(expected, ' ');
    std::erase(name, ' ');
    EXPECT_EQ(name, expected);
    // The rest lies below the heading, in a picture grown to hold it.
    for (const Text& t : texts) {
      if (t.Y > last) {
        EXPECT_GE(t.Y, last + 16) << t.Content;
      }
    }
    EXPECT_GE(HeightOf(svg), texts.back().Y + 4);
    if (decoded) {
      Analysis shortOne = Empty();
      EXPECT_GT(HeightOf(svg), HeightOf(SvgPicture(shortOne)) + 40);
    }
  }
}

// The ticks in the findings' row (their x and title), and the labels under it.
struct FindingRow {
  std::vector<std::pair<double, std::string>> Ticks;
  std::vector<Text> Labels;
  std::vector<Text> Key;  // the key's numbers and lines, in order
};

FindingRow FindingRowOf(const std::string& svg) {
  FindingRow row;
  const std::vector<Text> texts = TextsOf(svg);
  double y = -1, key = -1;
  for (const Text& t : texts) {
    if (t.Content == "findings") y = t.Y;
    if (t.Content == "Findings, by the numbers below the time axis") key = t.Y;
  }
  const std::regex tick(
      "<line x1=\"([0-9.]+)\" y1=\"([0-9.]+)\"[^>]* stroke-width=\"3\"><title>([^<]*)</title>");
  for (std::sregex_iterator i(svg.begin(), svg.end(), tick), end; i != end; ++i) {
    if (std::stod((*i)[2]) == y - 10) row.Ticks.emplace_back(std::stod((*i)[1]), (*i)[3]);
  }
  for (const Text& t : texts) {
    if (t.Y > y && t.Y <= y + 20) row.Labels.push_back(t);
    if (key >= 0 && t.Y > key) row.Key.push_back(t);
  }
  return row;
}

TEST(SvgPicture, FindingsCloseTogetherShareOneLabelledMark) {
  struct Case {
    const char* Name;
    std::int32_t Second;  // the sample of the second finding
    std::vector<std::string> Labels;
  };
  for (const Case& c :
       {Case{"a few samples apart", 22072 + 40, {"1"}}, Case{"far apart", 33000, {"1", "2"}}}) {
    SCOPED_TRACE(c.Name);
    Analysis a = Empty();
    a.Slices = {{44, 44100, 0, 44100, 0}};
    std::string message = "a <b>bold</b> & \"quoted\" claim";
    for (int i = 0; i < 30; ++i) message += " more";
    a.Findings = {{.Code = "length", .Message = message, .Damage = true, .Sample = c.Second},
                  {.Code = "leading", .Message = "noise </text> before", .Sample = 22072}};
    const std::string svg = SvgPicture(a);
    ExpectEveryTextFits(svg);
    EXPECT_EQ(svg.find("<b>"), std::string::npos);
    EXPECT_EQ(svg.find("noise </text>"), std::string::npos);
    const FindingRow row = FindingRowOf(svg);
    std::vector<std::string> labels;
    for (const Text& t : row.Labels) labels.push_back(t.Content);
    EXPECT_EQ(labels, c.Labels);
    EXPECT_EQ(row.Ticks.size(), c.Labels.size());
    if (row.Ticks.size() != c.Labels.size() || labels != c.Labels) continue;
    for (std::size_t i = 0; i < row.Labels.size(); ++i) EXPECT_NEAR(row.Labels[i].X, row.Ticks[i].first, 1);
    // The key: each label with its findings, left to right, escaped and wrapped.
    std::string key;
    for (const Text& t : row.Key) key += (key.empty() ? "" : "|") + t.Content;
    const std::string leading = TimeOf(22072) + " leading: noise &lt;/text&gt; before";
    const std::string length =
        "length (damage): a &lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot; claim more";
    std::string expected = "1|" + leading + "|";
    if (c.Labels.size() == 1) {
      EXPECT_NE(row.Ticks[0].second.find("leading: noise &lt;/text&gt; before"), std::string::npos);
      EXPECT_NE(row.Ticks[0].second.find(length), std::string::npos) << "both in the mark's title";
    } else {
      EXPECT_EQ(row.Ticks[0].second, "leading: noise &lt;/text&gt; before");
      expected += "2|";
    }
    expected += TimeOf(c.Second);
    expected += " ";
    expected += length;
    EXPECT_TRUE(key.starts_with(expected)) << key;
    EXPECT_GE(row.Key.size(), c.Labels.size() + 3) << "the long message takes more than a line";
  }
}

TEST(SvgPicture, EachKindOfCycleHasItsColourAndRareCountsShow) {
  Analysis a = Empty();
  a.Cycles.Histogram = {{5, 1}, {6, 100000}, {22, 10}, {23, 10}, {24, 10}, {25, 10}, {26, 10}, {27, 10}};
  const std::string svg = SvgPicture(a);
  const std::vector<std::pair<std::string, std::string>> colours = {
      {"5", "#000000"},   // too short for either bit
      {"6", "#0072B2"},   // a 0
      {"22", "#0072B2"},  // a 0
      {"23", "#F0E442"},  // near the threshold
      {"24", "#F0E442"},  // near the threshold, a 0
      {"25", "#F0E442"},  // near the threshold, a 1
      {"26", "#F0E442"},  // near the threshold
      {"27", "#E69F00"},  // a 1
  };
  for (const auto& [count, colour] : colours) {
    const std::string cycles = count == "5" ? "1" : count == "6" ? "100000" : "10";
    std::string title = count;
    title += " samples: ";
    title += cycles;
    title += " cycles";
    EXPECT_EQ(AttributeOfTitled(svg, title, "fill"), colour) << count;
  }
  // A single cycle beside 100,000 still makes a bar one can see.
  EXPECT_GE(std::stod(AttributeOfTitled(svg, "5 samples: 1 cycles", "height")), 10.0);
  // The threshold's line lies between the bars of 24 and 25.
  const std::smatch line = [&] {
    std::smatch m;
    std::regex_search(svg, m, std::regex("<line x1=\"([0-9.]+)\"[^>]*stroke-dasharray=\"5 3\""));
    return m;
  }();
  ASSERT_FALSE(line.empty());
  const double threshold = std::stod(line[1]);
  const double x24 = std::stod(AttributeOfTitled(svg, "24 samples: 10 cycles", "x"));
  const double x25 = std::stod(AttributeOfTitled(svg, "25 samples: 10 cycles", "x"));
  EXPECT_GT(threshold, x24 + std::stod(AttributeOfTitled(svg, "24 samples: 10 cycles", "width")));
  EXPECT_LT(threshold, x25);
}

TEST(SvgPicture, TheStripStacksEachKindInItsColour) {
  Analysis a = Empty();
  const std::vector<std::pair<Slice, std::string>> slices = {
      {{.First = 44, .Samples = 1000, .Noise = 1000}, "#000000"},
      {{.First = 1044, .Samples = 1000, .Short = 1000}, "#0072B2"},
      {{.First = 2044, .Samples = 1000, .Near = 1000}, "#F0E442"},
      {{.First = 3044, .Samples = 1000, .Long = 1000}, "#E69F00"},
      {{.First = 4044, .Samples = 1000, .Mid = 1000}, "#999999"},
  };
  for (const auto& [slice, colour] : slices) a.Slices.push_back(slice);
  a.Signal.Samples = 5000;
  const std::string svg = SvgPicture(a);
  for (std::size_t i = 0; i < slices.size(); ++i) {
    // Each a fifth of the strip's width, the strip's whole height.
    const double x = 70 + 900 * static_cast<double>(slices[i].first.First) / (5000 + 44);
    char rect[160];
    std::snprintf(rect, sizeof rect, "<rect x=\"%.1f\" y=\"410\" width=\"", x);
    const std::size_t at = svg.find(rect);
    ASSERT_NE(at, std::string::npos) << rect;
    const std::string element = svg.substr(at, svg.find('>', at) - at);
    EXPECT_NE(element.find("height=\"70\" fill=\"" + slices[i].second + "\""), std::string::npos) << element;
  }
}

// The x of the mark of where decoding stopped, and its colour.
std::pair<double, std::string> StopMark(const std::string& svg, const std::string& what) {
  const std::size_t at = svg.find("<title>" + what + " at bit ");
  if (at == std::string::npos) return {-1, "no mark of " + what};
  const std::size_t title = svg.find("</title>", at);
  const std::string text = svg.substr(at + 7, title - at - 7);
  return {std::stod(AttributeOfTitled(svg, text, "x1")), AttributeOfTitled(svg, text, "stroke")};
}

TEST(SvgPicture, AFailedSearchIsMarkedWhereItBegan) {
  // One block, then a long tail of zeros without a start byte for the second.
  const tapegen::Tape tape{
      .Header = tapegen::HeaderBlock('B', "ONE"), .Body = tapegen::PseudoRandomBytes(256), .TailBits = 3000};
  const Analysis a = info::Analyse(CopyToSampleBuffer(tapegen::TapeWav(tape)), "");
  ASSERT_EQ(a.End, DecodingEnd::NoDataStart);
  const double end = static_cast<double>(a.Signal.Samples + 44);
  const double expected = 70 + 900 * SampleOfBit(a, a.Trace.Cursor) / end;
  const std::string svg = SvgPicture(a);
  const auto [x, colour] = StopMark(svg, "no data start byte from here on");
  EXPECT_NEAR(x, expected, 0.1);
  EXPECT_EQ(colour, "#D55E00");
  EXPECT_LT(expected, 70 + 900 * 0.75) << "the search began well before the end";
  EXPECT_NE(svg.find("<title>searched from bit " + std::to_string(a.Trace.Cursor) + " ("), std::string::npos);

  // Without a header start byte, the search began at the first bit.
  const Analysis none =
      info::Analyse(CopyToSampleBuffer(tapegen::WavFile(tapegen::Signal().Cycles({8, 8}, 3000).Samples)), "");
  ASSERT_EQ(none.End, DecodingEnd::NoHeaderStart);
  EXPECT_NEAR(StopMark(SvgPicture(none), "no header start byte from here on").first,
              70 + 900 * 44 / static_cast<double>(none.Signal.Samples + 44), 0.1);

  // A conversion's end is marked apart from a failure.
  const Analysis converts =
      info::Analyse(CopyToSampleBuffer(tapegen::TapeWav({.Header = tapegen::HeaderBlock('B', "ONE"),
                                                         .Body = tapegen::PseudoRandomBytes(256)})),
                    "");
  ASSERT_EQ(converts.ExitStatus, 0);
  const std::string ended = SvgPicture(converts);
  EXPECT_EQ(ended.find("from here on"), std::string::npos);
  const auto [endX, endColour] = StopMark(ended, "decoding ended");
  EXPECT_GT(endX, 70 + 900 * 0.9);
  EXPECT_EQ(endColour, "#000000");
}

TEST(SvgPicture, AViewShowsOnlyItsPart) {
  // A tape with five seconds of hiss before it; the view is the hiss's last second.
  tapegen::Signal recording;
  recording.Hiss(std::int64_t{44100} * 5);
  const std::vector<std::uint8_t> cycles = tapegen::RenderTape({.Header = tapegen::HeaderBlock('B', "LATE"),
                                                                .Body = tapegen::PseudoRandomBytes(256)})
                                               .Samples;
  recording.Samples.insert(recording.Samples.end(), cycles.begin(), cycles.end());
  const Analysis a = info::Analyse(CopyToSampleBuffer(tapegen::WavFile(recording.Samples)), "",
                                   {.First = std::int64_t{44100} * 4, .End = std::int64_t{44100} * 5});
  const std::string svg = SvgPicture(a);
  EXPECT_NE(svg.find("The recording from 0:04.0 to 0:05.0, left to right"), std::string::npos);
  EXPECT_NE(svg.find(">0:04.5</text>"), std::string::npos);
  EXPECT_EQ(svg.find(">0:03.9</text>"), std::string::npos);
  EXPECT_EQ(svg.find(">0:05.1</text>"), std::string::npos);
  // The header and the blocks lie after the view: not marked.
  EXPECT_EQ(svg.find("<title>start byte and header</title>"), std::string::npos);
  EXPECT_EQ(svg.find("<title>block 1"), std::string::npos);
  // The hiss holds no cycles: the histogram of the view is empty, the whole's is not.
  EXPECT_EQ(svg.find(" cycles</title>"), std::string::npos);
  EXPECT_FALSE(a.Cycles.Histogram.empty());

  // A view past the end says so.
  const Analysis past = info::Analyse(CopyToSampleBuffer(tapegen::WavFile(recording.Samples)), "",
                                      {.First = std::int64_t{44100} * 60});
  const std::string none = SvgPicture(past);
  EXPECT_NE(none.find("The recording from 1:00.0 to 1:01.0, left to right"), std::string::npos);
  EXPECT_NE(none.find(">no samples here: the recording ends at 00:0"), std::string::npos);

  const Analysis all = info::Analyse(CopyToSampleBuffer(tapegen::WavFile(recording.Samples)), "");
  const std::string whole = SvgPicture(all);
  EXPECT_NE(whole.find("<title>block 1: 256 bytes</title>"), std::string::npos);
  EXPECT_NE(whole.find(">0:00</text>"), std::string::npos);
}

}  // namespace
}  // namespace cassdec::info

namespace cassdec::info {
namespace {

// A side of six programs of 60 blocks each, about 125,000 bits apiece,
// with silence between them: the last two lie past what cassdec decodes.
// The fifth's name is one to be escaped; the sixth's header asks for a
// block more than it holds.
const std::vector<std::uint8_t>& SideOfSix() {
  static const std::vector<std::uint8_t> wav = [] {
    tapegen::Signal side;
    for (int i = 1; i <= 6; ++i) {
      const std::string name = i == 5 ? "<A&B>" : "SIDE" + std::to_string(i);
      const tapegen::Signal own =
          tapegen::RenderTape({.Header = tapegen::HeaderBlock('B', name, 0, (i == 6 ? 61 : 60) * 256),
                               .Body = tapegen::PseudoRandomBytes(std::size_t{60} * 256)});
      side.Samples.insert(side.Samples.end(), own.Samples.begin(), own.Samples.end());
      side.Mid(40000);
    }
    return tapegen::WavFile(side.Samples);
  }();
  return wav;
}

TEST(SvgPicture, ASideIsDrawnPastTheCapacityWithEachProgramMarked) {
  const Analysis a = Analyse(CopyToSampleBuffer(SideOfSix()), "side.wav");
  ASSERT_EQ(a.Programs.size(), 6u);
  ASSERT_EQ(a.Trace.End, DemodulationEnd::BitStreamFull);
  // The capacity ends where the next cycle's measuring would begin, as
  // each decoded cycle's begins after the one before.
  const std::vector<std::int32_t>& starts = a.Trace.Cycles.Start;
  for (const std::size_t i : {std::size_t{0}, std::size_t{1000}, starts.size() - 2})
    EXPECT_EQ(CycleAfter(SideOfSix(), starts[i]), starts[i + 1]) << i;
  EXPECT_EQ(a.Past.First, CycleAfter(SideOfSix(), starts.back()));
  ASSERT_LT(a.Programs[4].Place.First, a.Past.First) << "the fifth program straddles the capacity";
  ASSERT_GT(a.Programs[4].Place.End, a.Past.First);
  // Every stretch inside a program, before the capacity or after it, is
  // mostly cycles of its bits, none dead or noise.
  for (const Slice& s : a.Slices) {
    if (ProgramAt(a.Programs, s.First) == 0 || ProgramAt(a.Programs, s.First + s.Samples - 1) == 0) continue;
    const Program& p = a.Programs[static_cast<std::size_t>(ProgramAt(a.Programs, s.First) - 1)];
    if (s.First < p.Place.StartByte || s.First + s.Samples > p.Place.End - 44100) continue;
    SCOPED_TRACE(testing::Message() << "stretch at " << s.First);
    EXPECT_GT(s.Short + s.Long, s.Samples * 9 / 10);
    EXPECT_GT(s.Short, s.Samples / 4);
    EXPECT_GT(s.Long, s.Samples / 4);
    EXPECT_EQ(s.Noise, 0);
  }
  // The histogram counts the cycles past the capacity as well.
  std::int64_t past = 0;
  for (const auto& [count, cycles] : a.Past.Histogram) past += cycles;
  EXPECT_GT(past, 2 * 100'000);

  const std::string svg = SvgPicture(a);
  ExpectEveryTextFits(svg);
  // Each program: a bar over its slice in the programs' row, titled with
  // its number and escaped name, and a line of the key.
  const double end = static_cast<double>(a.Signal.Samples + 44);
  for (const Program& p : a.Programs) {
    SCOPED_TRACE(testing::Message() << "program " << p.Number);
    const std::string name = p.Number == 5 ? "&lt;A&amp;B&gt;" : "SIDE" + std::to_string(p.Number);
    const std::string title = "program " + std::to_string(p.Number) + ": " + name + ", " +
                              TimeOf(p.Place.First) + " to " + TimeOf(p.Place.End) + "; " +
                              XmlText(p.VerdictLine);
    EXPECT_NEAR(std::stod(AttributeOfTitled(svg, title, "x")), 70 + 900.0 * p.Place.First / end, 0.1);
    EXPECT_NEAR(std::stod(AttributeOfTitled(svg, title, "width")),
                900.0 * (p.Place.End - p.Place.First) / end, 0.2);
    bool keyed = false, numbered = false;
    for (const Text& t : TextsOf(svg)) {
      keyed = keyed || t.Content.starts_with(name + ", " + TimeOf(p.Place.First) + " to ");
      numbered = numbered || t.Content == std::to_string(p.Number) + " " + name;
    }
    EXPECT_TRUE(keyed);
    EXPECT_TRUE(numbered) << "the number and the name fit under the bar";
  }
  EXPECT_EQ(svg.find("<A&B>"), std::string::npos);
  // The capacity, marked where it lies, with a label of its own.
  const std::string capacity = "capacity: cassdec decodes 524288 bits, up to " + TimeOf(a.Past.First) +
                               " (sample " + std::to_string(a.Past.First) + "), and nothing after it";
  EXPECT_NEAR(std::stod(AttributeOfTitled(svg, capacity, "x1")),
              70 + 900.0 * static_cast<double>(a.Past.First) / end, 0.1);
  EXPECT_NE(svg.find(">capacity: cassdec stops here</text>"), std::string::npos);
  // The sixth's finding, past the capacity, has its tick and its line in
  // the key, with its program.
  ASSERT_EQ(a.Programs[5].Findings.size(), 1u);
  const Finding& missing = a.Programs[5].Findings[0];
  ASSERT_GT(missing.Sample, a.Programs[5].Place.StartByte);
  const std::string described = "length (damage): " + missing.Message + " (program 6)";
  EXPECT_NEAR(std::stod(AttributeOfTitled(svg, XmlText(described), "x1")),
              70 + 900.0 * static_cast<double>(missing.Sample) / end, 0.1);
  std::string key;  // its lines joined again where they were wrapped
  for (const Text& t : FindingRowOf(svg).Key) key += " " + t.Content;
  EXPECT_NE(key.find(" " + TimeOf(missing.Sample) + " " + described), std::string::npos) << key;
  // Decoding read to the capacity: its blocks and its end are marked
  // there, not at the end of the side.
  const auto [stop, colour] = StopMark(svg, "decoding ended");
  EXPECT_LE(stop, std::stod(AttributeOfTitled(svg, capacity, "x1")) + 0.1);
}

TEST(SvgPicture, AProgramsViewIsItsSlice) {
  struct Case {
    std::int32_t Program;
    bool Capacity;    // the capacity lies in its slice
    const char* Cut;  // how a listing of it begins to say what it leaves out
  };
  for (const Case c :
       {Case{2, false, ""}, Case{5, true, "the listing stops at "}, Case{6, false, "nothing listed: "}}) {
    SCOPED_TRACE(testing::Message() << "program " << c.Program);
    const Analysis a = Analyse(CopyToSampleBuffer(SideOfSix()), "side.wav", {.Program = c.Program});
    ASSERT_FALSE(a.ProgramMissing());
    const Program& p = a.Programs[static_cast<std::size_t>(c.Program - 1)];
    EXPECT_EQ(a.View.First, p.Place.First);
    EXPECT_EQ(a.View.End, p.Place.End);
    ASSERT_FALSE(a.Slices.empty());
    EXPECT_EQ(a.Slices.front().First, p.Place.First);
    EXPECT_EQ(a.Slices.back().First + a.Slices.back().Samples, p.Place.End);
    const std::string svg = SvgPicture(a);
    // Its bar spans the strip; no other program's is drawn.
    const std::regex bar("<title>program ([0-9]+): ");
    std::vector<std::string> bars;
    for (std::sregex_iterator i(svg.begin(), svg.end(), bar), end; i != end; ++i) bars.push_back((*i)[1]);
    EXPECT_EQ(bars, std::vector<std::string>{std::to_string(c.Program)});
    EXPECT_EQ(svg.find(">capacity: cassdec stops here</text>") != std::string::npos, c.Capacity);
    // Its histogram holds its cycles, whether cassdec decodes them or not.
    std::int64_t cycles = 0;
    const std::regex bin("<title>[0-9]+\\+? samples: ([0-9]+) cycles</title>");
    for (std::sregex_iterator i(svg.begin(), svg.end(), bin), end; i != end; ++i)
      cycles += std::stoll((*i)[1]);
    EXPECT_GT(cycles, 100'000);
    EXPECT_LT(cycles, 200'000);
    // A listing holds the cycles that cassdec decodes, and says where it
    // leaves out the rest.
    const std::string cut = ListingCut(a);
    EXPECT_TRUE(cut.starts_with(c.Cut)) << cut;
    EXPECT_EQ(cut.empty(), std::string(c.Cut).empty());
    if (!cut.empty()) {
      EXPECT_NE(cut.find(TimeOf(a.Past.First)), std::string::npos) << cut;
    }
    const std::size_t listed = Listing(a, ListingKind::Cycles).size() - 1;
    EXPECT_EQ(listed == 0, c.Program == 6);
    if (c.Program == 5) {
      EXPECT_EQ(listed, static_cast<std::size_t>(
                            std::count_if(a.Trace.Cycles.Start.begin(), a.Trace.Cycles.Start.end(),
                                          [&](std::int32_t s) { return a.View.Contains(s); })));
    }
  }
  const Analysis none = Analyse(CopyToSampleBuffer(SideOfSix()), "side.wav", {.Program = 7});
  EXPECT_TRUE(none.ProgramMissing());
  EXPECT_TRUE(none.Slices.empty());
}

}  // namespace
}  // namespace cassdec::info
