#include "info/svg_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "front/text.h"
#include "info/findings.h"
#include "signal/demodulate.h"
#include "signal/wav_header.h"
#include "tape/byte_reader.h"
#include "tape/header.h"
#include "tape/layout.h"

namespace cassdec::info {
namespace {

// Colours from Okabe and Ito's set, told apart with any colour vision.
constexpr const char* ShortColour = "#0072B2";   // blue
constexpr const char* LongColour = "#E69F00";    // orange
constexpr const char* MidColour = "#999999";     // grey
constexpr const char* HeaderColour = "#CC79A7";  // reddish purple
constexpr const char* BlockColour = "#009E73";   // bluish green
constexpr const char* StopColour = "#D55E00";    // vermilion
constexpr const char* NoiseColour = "#000000";   // black
constexpr const char* NearColour = "#F0E442";    // yellow
constexpr const char* AdviceColour = "#56B4E9";  // sky blue

// The marks of where decoding stopped: a failure, or the end of a conversion.
constexpr const char* FailedStroke = " stroke-width=\"2.5\"";
constexpr const char* EndedStroke = " stroke-width=\"2\" stroke-dasharray=\"4 2\"";
constexpr const char* FindingStroke = " stroke-width=\"3\"";
constexpr const char* CapacityStroke = " stroke-width=\"2\" stroke-dasharray=\"1 2\"";

constexpr double Width = 1000;
constexpr double Left = 70;
constexpr double Right = 970;
constexpr double PlotWidth = Right - Left;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  std::string s = text;
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

// What a text of `size` pixels takes at most a character, by the estimate
// the layout makes: DejaVu Sans's characters average below 0.6 of its size,
// its bold's below 0.7.
double CharWidth(double size, bool bold) { return size * (bold ? 0.7 : 0.6); }

// The characters that XML text shows: an entity or a UTF-8 character is one.
std::size_t ShownLength(std::string_view xml) {
  std::size_t shown = 0;
  for (std::size_t i = 0; i < xml.size(); ++i) {
    if (xml[i] == '&') {
      i = std::min(xml.find(';', i), xml.size());
    } else if ((static_cast<unsigned char>(xml[i]) & 0xC0) == 0x80) {
      continue;  // inside a UTF-8 character
    }
    ++shown;
  }
  return shown;
}

// `text` as lines of XML text that show at most `most` characters each,
// broken at a space where the line has one (that space left out), inside a
// word only where one word is longer than a line; every other byte kept.
std::vector<std::string> WrappedXml(std::string_view text, std::size_t most) {
  std::vector<std::string> lines;
  for (;;) {
    std::size_t at = 0, shown = 0, space = 0;  // `space`: the line's last space after its start, if any
    while (at < text.size()) {
      bool visible = false;
      const std::size_t length = NextPiece(text.substr(at), visible);
      const std::size_t width = ShownLength(XmlText(text.substr(at, length)));
      if (at > 0 && shown + width > most) break;
      if (text[at] == ' ' && at > 0) space = at;
      shown += width;
      at += length;
    }
    if (at == text.size()) {
      lines.push_back(XmlText(text));
      return lines;
    }
    const std::size_t cut = text[at] == ' ' ? at : space > 0 ? space : at;
    lines.push_back(XmlText(text.substr(0, cut)));
    text.remove_prefix(text[cut] == ' ' ? cut + 1 : cut);
  }
}

struct Svg {
  std::string Body;
  double Down = 0;  // added to every y: the room the lines above take

  // With a `title` (XML already), which a browser shows on hovering.
  void Rect(double x, double y, double w, double h, const char* fill, const std::string& extra = "",
            const std::string& title = "") {
    Body += "<rect x=\"" + Number(x) + "\" y=\"" + Number(Down + y) + "\" width=\"" + Number(w) +
            "\" height=\"" + Number(h) + "\" fill=\"" + fill + "\"" + extra;
    Body += title.empty() ? "/>\n" : "><title>" + title + "</title></rect>\n";
  }
  void Line(double x1, double y1, double x2, double y2, const char* stroke, const std::string& extra = "",
            const std::string& title = "") {
    Body += "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(Down + y1) + "\" x2=\"" + Number(x2) +
            "\" y2=\"" + Number(Down + y2) + "\" stroke=\"" + stroke + "\"" + extra;
    Body += title.empty() ? "/>\n" : "><title>" + title + "</title></line>\n";
  }
  // `text` is XML already.
  void Text(double x, double y, const std::string& text, const std::string& extra = "") {
    Body += "<text x=\"" + Number(x) + "\" y=\"" + Number(Down + y) + "\"" + extra + ">" + text + "</text>\n";
  }
};

// The time at a sample index, in seconds, as the listings give it.
double SecondsAt(double sample) { return sample / RecordingRate; }

// A time for the axis: m:ss, with as many decimals as the step between ticks needs.
std::string AxisTime(double seconds, double step) {
  const int decimals = step >= 1 ? 0 : step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;
  const double scale = std::pow(10.0, decimals);
  const long long units = std::llround(seconds * scale);
  const long long whole = units / static_cast<long long>(scale);
  char text[48];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  std::string out = text;
  if (decimals > 0) {
    std::snprintf(text, sizeof text, ".%0*lld", decimals, units % static_cast<long long>(scale));
    out += text;
  }
  return out;
}

// The shortest step between time ticks, in seconds, that gives at most `most` ticks.
double TickStep(double seconds, int most) {
  for (const double step : {0.001, 0.002, 0.005, 0.01, 0.02, 0.05,  0.1,   0.2,   0.5,   1.0,   2.0,
                            5.0,   10.0,  15.0,  30.0, 60.0, 120.0, 300.0, 600.0, 900.0, 1800.0}) {
    if (seconds / step <= most) return step;
  }
  return 3600;
}

const char* ColourOf(CycleKind kind) {
  switch (kind) {
    case CycleKind::Noise:
      return NoiseColour;
    case CycleKind::Short:
      return ShortColour;
    case CycleKind::Near:
      return NearColour;
    case CycleKind::Long:
      break;
  }
  return LongColour;
}

// The samples that the strip covers: the view, as far as it holds samples.
struct Span {
  double First = WavHeaderSize;
  double End = WavHeaderSize + 1;
};

Span Shown(const Analysis& a) {
  const double end = static_cast<double>(WavHeaderSize + std::max<std::int64_t>(a.Signal.Samples, 1));
  if (a.Slices.empty() && a.View.Whole()) return {WavHeaderSize, end};
  if (a.Slices.empty()) {
    // A view past the end: a second of it, or all of it if shorter.
    const auto first = static_cast<double>(a.View.First);
    return {first, std::min(static_cast<double>(a.View.End), first + RecordingRate)};
  }
  // The whole recording starts at 0:00, as its axis does.
  const Slice& last = a.Slices.back();
  return {static_cast<double>(std::max<std::int64_t>(0, std::min(a.View.First, a.Slices.front().First))),
          static_cast<double>(last.First + last.Samples)};
}

// The cycle counts of the cycles that start in the view.
// The cycle counts of the cycles that start in the view, those past the
// capacity included.
std::map<std::int32_t, std::int64_t> HistogramShown(const Analysis& a) {
  std::map<std::int32_t, std::int64_t> histogram = a.Past.Histogram;
  if (a.View.Whole()) {
    for (const auto& [count, cycles] : a.Cycles.Histogram) histogram[count] += cycles;
    return histogram;
  }
  const CycleTrace& cycles = a.Trace.Cycles;
  for (std::size_t i = 0; i < cycles.Start.size(); ++i) {
    if (a.View.Contains(cycles.Start[i])) ++histogram[cycles.Count[i]];
  }
  return histogram;
}

// "from 0:01.5 to 0:03.0": what is shown, to the axis's precision.
std::string FromTo(const Span& shown) {
  const double step = TickStep(SecondsAt(shown.End - shown.First), 10);
  return "from " + AxisTime(SecondsAt(shown.First), step) + " to " + AxisTime(SecondsAt(shown.End), step);
}

void Histogram(const Analysis& a, const Span& shown, Svg& svg) {
  constexpr double Top = 100, Bottom = 270, Height = Bottom - Top;
  constexpr std::int32_t LastCount = 60;  // longer cycles share the last bar
  std::vector<std::int64_t> bars(LastCount + 2, 0);
  for (const auto& [count, cycles] : HistogramShown(a))
    bars[static_cast<std::size_t>(std::min(count, LastCount + 1))] += cycles;
  const std::int64_t tallest = std::max<std::int64_t>(1, *std::max_element(bars.begin(), bars.end()));
  const double barWidth = PlotWidth / static_cast<double>(bars.size());
  // On a log scale, so that a single cycle still shows.
  const auto heightOf = [&](double cycles) {
    return Height * std::log10(1 + cycles) / std::log10(1 + static_cast<double>(tallest));
  };

  std::string title = "Cycle counts: how many cycles measured each count";
  if (!a.View.Whole()) title += ", " + FromTo(shown);
  svg.Text(Left, Top - 20, title, " font-weight=\"bold\"");
  for (std::int64_t mark = 1; mark <= tallest; mark *= 10) {
    const double y = Bottom - heightOf(static_cast<double>(mark));
    svg.Line(Left - 4, y, Left, y, "#000000");
    svg.Line(Left, y, Right, y, "#DDDDDD");
    svg.Text(Left - 6, y + 4, std::to_string(mark), " text-anchor=\"end\"");
  }
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const auto count = static_cast<std::int32_t>(i);
    if (bars[i] > 0) {
      const double h = heightOf(static_cast<double>(bars[i]));
      svg.Rect(Left + barWidth * static_cast<double>(i) + 1, Bottom - h, barWidth - 2, h,
               ColourOf(KindOfCount(count)), "",
               std::to_string(i) + (i == bars.size() - 1 ? "+" : "") +
                   " samples: " + std::to_string(bars[i]) + " cycles");
    }
    if (i % 5 == 0) {
      const double x = Left + barWidth * (static_cast<double>(i) + 0.5);
      svg.Line(x, Bottom, x, Bottom + 4, "#000000");
      svg.Text(x, Bottom + 16, std::to_string(i), " text-anchor=\"middle\"");
    }
  }
  svg.Text(Right - barWidth / 2, Bottom + 16, "+", " text-anchor=\"middle\"");
  svg.Line(Left, Bottom, Right, Bottom, "#000000");
  svg.Line(Left, Top, Left, Bottom, "#000000");
  svg.Text(Left - 50, (Top + Bottom) / 2, "cycles (log scale)",
           " text-anchor=\"middle\" transform=\"rotate(-90 " + Number(Left - 50) + " " +
               Number(svg.Down + (Top + Bottom) / 2) + ")\"");
  svg.Text((Left + Right) / 2, Bottom + 34, "cycle count in samples", " text-anchor=\"middle\"");
  const double threshold = Left + barWidth * (CycleThreshold + 1);
  svg.Line(threshold, Top - 6, threshold, Bottom, "#000000",
           " stroke-dasharray=\"5 3\" stroke-width=\"1.5\"");
  svg.Text(threshold + 4, Top + 6, "threshold: more than " + std::to_string(CycleThreshold) + " is a 1");
}

double XOfSample(const Span& shown, double sample) {
  return Left + PlotWidth * std::clamp((sample - shown.First) / (shown.End - shown.First), 0.0, 1.0);
}

// The sample where a bit lies; past the decoded bits, where the capacity
// ends, or the end of the recording.
double SampleAt(const Analysis& a, std::int32_t bit) {
  const std::int32_t sample = SampleOfBit(a, bit);
  if (sample >= 0) return sample;
  return static_cast<double>(a.Past.First >= 0 ? a.Past.First : a.Signal.Samples + WavHeaderSize);
}

// Whether the place where cassdec's capacity ends is shown.
bool CapacityShown(const Analysis& a, const Span& shown) {
  return a.Past.First >= 0 && static_cast<double>(a.Past.First) >= shown.First &&
         static_cast<double>(a.Past.First) <= shown.End;
}

// A mark above the strip from sample `from` to sample `to`, left out where it
// lies wholly outside what is shown.
void Mark(const Span& shown, double from, double to, double y, const char* fill, const std::string& extra,
          const std::string& title, Svg& svg) {
  if (to < shown.First || from > shown.End) return;
  const double x = XOfSample(shown, from);
  svg.Rect(x, y, std::max(XOfSample(shown, to) - x, 1.0), 10, fill, extra, title);
}

// Where decoding stopped: for a search for a start byte that found none, the
// stretch it searched, from where it began; otherwise where the cursor
// stood. A failure is marked in its own colour.
void StopMark(const Analysis& a, const Span& shown, double band, double bottom, Svg& svg) {
  const bool searched = a.End == DecodingEnd::NoHeaderStart || a.End == DecodingEnd::NoDataStart;
  const std::int32_t bit =
      searched ? (a.End == DecodingEnd::NoHeaderStart ? 0 : a.Trace.Cursor) : std::max(a.Trace.Cursor - 1, 0);
  const double sample = SampleAt(a, bit);
  const char* colour = a.ExitStatus == 0 ? "#000000" : StopColour;
  const std::string label = a.End == DecodingEnd::NoHeaderStart ? "no header start byte from here on"
                            : a.End == DecodingEnd::NoDataStart ? "no data start byte from here on"
                                                                : "decoding ended";
  const std::string place =
      "bit " + std::to_string(bit) + " (" + TimeOf(static_cast<std::int64_t>(sample)) + ")";
  if (searched) {
    const std::int32_t bound = std::max(SearchBound(*a.Bits), 0);
    Mark(shown, sample, SampleAt(a, bound), band + 24, colour, " fill-opacity=\"0.35\"",
         "searched from " + place + " to bit " + std::to_string(bound) + ": no start byte", svg);
  }
  if (sample < shown.First || sample > shown.End) return;
  const double x = XOfSample(shown, sample);
  svg.Line(x, band - 8, x, bottom + 6, colour, a.ExitStatus == 0 ? EndedStroke : FailedStroke,
           label + " at " + place);
  const bool nearRight = x > Right - 240;
  svg.Text(x + (nearRight ? -4 : 4), band - 10, label,
           std::string(" fill=\"") + colour + "\"" + (nearRight ? " text-anchor=\"end\"" : ""));
}

// The findings whose place is shown, left to right, as marks, numbered from
// 1: a finding within a few pixels of a mark's first joins that mark, drawn
// at its first's place, so that no two ticks touch.
struct FindingMark {
  double X = 0;
  bool Damage = false;  // one of them bears on the image
  std::vector<const Finding*> Findings;
};

std::vector<FindingMark> FindingMarksOf(const Analysis& a, const Span& shown) {
  constexpr double Closer = 6;  // pixels; a tick is 3 wide
  std::vector<const Finding*> placed;
  const auto place = [&](const Finding& f) {
    if (f.Sample >= 0 && f.Sample >= shown.First && f.Sample <= shown.End) placed.push_back(&f);
  };
  for (const Finding& f : a.Findings) place(f);
  // Past the capacity, where the recording's own findings end, those its
  // programs' slices give.
  for (const Program& p : a.Programs) {
    for (const Finding& f : p.Findings) {
      if (a.Past.First >= 0 && f.Sample >= a.Past.First) place(f);
    }
  }
  std::stable_sort(placed.begin(), placed.end(),
                   [](const Finding* x, const Finding* y) { return x->Sample < y->Sample; });
  std::vector<FindingMark> marks;
  for (const Finding* f : placed) {
    const double x = XOfSample(shown, f->Sample);
    if (marks.empty() || x - marks.back().X >= Closer)
      marks.push_back({.X = x, .Damage = false, .Findings = {}});
    marks.back().Damage = marks.back().Damage || f->Damage;
    marks.back().Findings.push_back(f);
  }
  return marks;
}

// A finding as its tick's title and the key give it, with its program on
// a recording of `several`.
std::string Described(const Finding& f, bool several) {
  std::string text = f.Code + (f.Damage ? " (damage): " : ": ") + f.Message;
  if (several && f.Program > 0) text += " (program " + std::to_string(f.Program) + ")";
  return text;
}

// Where each label goes, given the x it belongs at, left to right, and
// half its width: there, moved aside as little as keeps the labels from
// touching.
std::vector<double> LabelPlaces(const std::vector<double>& at, const std::vector<double>& half) {
  constexpr double gap = 4;
  std::vector<double> x(at.size());
  for (std::size_t i = 0; i < at.size(); ++i) {
    x[i] = at[i];
    if (i > 0) x[i] = std::max(x[i], x[i - 1] + half[i - 1] + gap + half[i]);
  }
  for (std::size_t i = at.size(); i-- > 0;) {
    const double most = i + 1 == at.size() ? Width - 4 - half[i] : x[i + 1] - half[i + 1] - gap - half[i];
    x[i] = std::min(x[i], most);
  }
  return x;
}

// Where each finding mark's number goes: under its tick, moved aside as
// little as keeps the numbers from touching.
std::vector<double> LabelPlaces(const std::vector<FindingMark>& marks) {
  std::vector<double> at, half;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    at.push_back(marks[i].X);
    half.push_back(CharWidth(12, true) * static_cast<double>(std::to_string(i + 1).size()) / 2);
  }
  return LabelPlaces(at, half);
}

// Each mark as a tick in a row of its own below the time axis, the
// messages of its findings its title: in the colour of a failure where one
// bears on the image, advice in its own. Under each its number, which the
// key below the picture explains.
void FindingTicks(const std::vector<FindingMark>& marks, bool several, double y, Svg& svg) {
  if (marks.empty()) return;
  svg.Text(Left - 6, y, "findings", " text-anchor=\"end\"");
  const std::vector<double> labels = LabelPlaces(marks);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const FindingMark& mark = marks[i];
    std::string title;
    for (const Finding* f : mark.Findings) {
      if (!title.empty()) title += '\n';
      title += XmlText(Described(*f, several));
    }
    svg.Line(mark.X, y - 10, mark.X, y + 2, mark.Damage ? StopColour : AdviceColour, FindingStroke, title);
    if (std::abs(labels[i] - mark.X) > 1)
      svg.Line(mark.X, y + 2, labels[i], y + 5, "#000000", " stroke-width=\"0.75\"");
    svg.Text(labels[i], y + 16, std::to_string(i + 1), " font-weight=\"bold\" text-anchor=\"middle\"");
  }
}

// The key to the marks from `top` on: each mark's number, and the time and
// message of each of its findings, wrapped with a hanging indent. Returns
// the y of its last line.
double FindingKey(const std::vector<FindingMark>& marks, bool several, double top, Svg& svg) {
  if (marks.empty()) return top;
  double y = top + 26;
  svg.Text(Left, y, "Findings, by the numbers below the time axis", " font-weight=\"bold\"");
  constexpr double Indent = 28, Hanging = 12;
  const auto most = static_cast<std::size_t>((Right - Left - Indent - Hanging) / CharWidth(12, false));
  for (std::size_t i = 0; i < marks.size(); ++i) {
    svg.Text(Left + Indent - 8, y + 20, std::to_string(i + 1), " font-weight=\"bold\" text-anchor=\"end\"");
    for (const Finding* f : marks[i].Findings) {
      const std::string text = TimeOf(f->Sample) + " " + Described(*f, several);
      y += 4;
      bool first = true;
      for (const std::string& line : WrappedXml(text, most)) {
        y += 16;
        svg.Text(Left + Indent + (first ? 0 : Hanging), y, line);
        first = false;
      }
    }
  }
  return y;
}

// The programs of a recording of several whose slices the view shows.
std::vector<const Program*> ProgramsShown(const Analysis& a, const Span& shown) {
  std::vector<const Program*> programs;
  if (a.Programs.size() < 2) return programs;
  for (const Program& p : a.Programs) {
    if (p.Place.End > shown.First && p.Place.First < shown.End) programs.push_back(&p);
  }
  return programs;
}

// A program's name as its header gives it, every byte that is not
// printable ASCII escaped and the trailing spaces left out; for one
// without a header, that.
std::string NameOf(const Program& p) {
  if (!p.Place.Headed) return "(no header)";
  std::span<const std::uint8_t> name(p.Place.Name);
  while (!name.empty() && name.back() == ' ') name = name.first(name.size() - 1);
  return EscapedBytes(name);
}

// "00:03.000 to 01:04.500": where a program's slice lies.
std::string PlaceOf(const Program& p) { return TimeOf(p.Place.First) + " to " + TimeOf(p.Place.End); }

// Each program as a bar in a row of its own below the time axis, spanning
// its slice, titled with its number, name, place and verdict; under it its
// number and name where they fit in its width, otherwise its number alone,
// moved aside as the findings' numbers are.
void ProgramBars(const std::vector<const Program*>& programs, const Span& shown, double y, Svg& svg) {
  if (programs.empty()) return;
  svg.Text(Left - 6, y, "programs", " text-anchor=\"end\"");
  std::vector<std::string> labels;
  std::vector<double> at, half;
  for (const Program* p : programs) {
    const double x = XOfSample(shown, p->Place.First);
    const double w = std::max(XOfSample(shown, p->Place.End) - x, 1.0);
    const std::string name = XmlText(NameOf(*p));
    std::string title = "program " + std::to_string(p->Number) + ": " + name;
    title += ", " + PlaceOf(*p) + "; " + XmlText(p->VerdictLine);
    svg.Rect(x, y - 10, w, 12, "#000000",
             p->Number % 2 == 0 ? " fill-opacity=\"0.45\"" : " fill-opacity=\"0.25\"", title);
    const std::string number = std::to_string(p->Number);
    std::string both = number;
    both.append(" ").append(name);
    const double wide = CharWidth(12, true) * static_cast<double>(ShownLength(both));
    labels.push_back(wide + 4 <= w ? both : number);
    at.push_back(x + w / 2);
    half.push_back(CharWidth(12, true) * static_cast<double>(ShownLength(labels.back())) / 2);
  }
  const std::vector<double> places = LabelPlaces(at, half);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    svg.Text(places[i], y + 16, labels[i], " font-weight=\"bold\" text-anchor=\"middle\"");
  }
}

// The key to the programs' bars from `top` on: each program's number,
// name, place and verdict, wrapped with a hanging indent. Returns the y of
// its last line.
double ProgramKey(const std::vector<const Program*>& programs, double top, Svg& svg) {
  if (programs.empty()) return top;
  double y = top + 26;
  svg.Text(Left, y, "Programs, by the numbers in their row below the time axis", " font-weight=\"bold\"");
  constexpr double Indent = 28, Hanging = 12;
  const auto most = static_cast<std::size_t>((Right - Left - Indent - Hanging) / CharWidth(12, false));
  for (const Program* p : programs) {
    y += 4;
    svg.Text(Left + Indent - 8, y + 16, std::to_string(p->Number),
             " font-weight=\"bold\" text-anchor=\"end\"");
    bool first = true;
    for (const std::string& line :
         WrappedXml(NameOf(*p) + ", " + PlaceOf(*p) + ": " + p->VerdictLine, most)) {
      y += 16;
      svg.Text(Left + Indent + (first ? 0 : Hanging), y, line);
      first = false;
    }
  }
  return y;
}

// Where cassdec's capacity ends: it decodes nothing after it, though the
// picture goes on. A line from above the labels to below the strip.
void CapacityMark(const Analysis& a, const Span& shown, double band, double bottom, Svg& svg) {
  const auto sample = static_cast<double>(a.Past.First);
  const double x = XOfSample(shown, sample);
  const std::string title = "capacity: cassdec decodes " + std::to_string(BitCapacity) + " bits, up to " +
                            TimeOf(a.Past.First) + " (sample " + std::to_string(a.Past.First) +
                            "), and nothing after it";
  svg.Line(x, band - 24, x, bottom + 6, "#000000", CapacityStroke, title);
  const bool nearRight = x > Right - 240;
  svg.Text(x + (nearRight ? -4 : 4), band - 26, "capacity: cassdec stops here",
           nearRight ? " text-anchor=\"end\"" : "");
}

void Strip(const Analysis& a, const Span& shown, const std::vector<FindingMark>& marks, Svg& svg) {
  constexpr double Top = 410, Height = 70, Bottom = Top + Height;
  std::string title = "The recording, left to right: how its samples read";
  if (!a.View.Whole()) title = "The recording " + FromTo(shown) + ", left to right: how its samples read";
  svg.Text(Left, Top - 68, title, " font-weight=\"bold\"");
  // Where the capacity ends, its label has a row of its own above the others.
  const bool capacity = CapacityShown(a, shown);
  if (capacity) svg.Down += 16;
  svg.Rect(Left, Top, PlotWidth, Height, "#FFFFFF", " stroke=\"#000000\"");
  if (a.Slices.empty()) {
    const auto end = static_cast<std::int64_t>(a.Signal.Samples + WavHeaderSize);
    svg.Text((Left + Right) / 2, Top + Height / 2 + 4,
             "no samples here: the recording ends at " + TimeOf(end), " text-anchor=\"middle\"");
  }
  for (const Slice& s : a.Slices) {
    const double x = XOfSample(shown, static_cast<double>(s.First));
    const double w = XOfSample(shown, static_cast<double>(s.First + s.Samples)) - x;
    const double total = static_cast<double>(std::max<std::int64_t>(s.Samples, 1));
    double y = Bottom;
    for (const auto& [part, colour] : {std::pair{s.Long, LongColour},
                                       {s.Near, NearColour},
                                       {s.Short, ShortColour},
                                       {s.Noise, NoiseColour},
                                       {s.Mid, MidColour}}) {
      const double h = Height * std::min(1.0, static_cast<double>(part) / total);
      if (h >= 0.05) svg.Rect(x, y - h, w + 0.4, h, colour);  // overlapping: no seams between stretches
      y -= h;
    }
  }
  // Marks of the tape's parts above the strip.
  constexpr double Band = Top - 34;
  if (a.HeaderRead()) {
    const double start = SampleAt(a, a.Trace.HeaderStart);
    if (start >= shown.First && start <= shown.End) {
      const double x = XOfSample(shown, start);
      svg.Line(x, Band - 4, x, Bottom, "#000000", " stroke-width=\"1\"");
    }
    Mark(shown, start, SampleAt(a, HeaderEndBit(a.Trace.HeaderStart)), Band, HeaderColour, "",
         "start byte and header", svg);
    int number = 0;
    for (const BodySection& section : a.Trace.Sections) {
      ++number;
      Mark(shown, SampleAt(a, section.Bit), SampleAt(a, SectionEndBit(section)), Band + 12, BlockColour,
           number % 2 == 0 ? " fill-opacity=\"0.6\"" : "",
           "block " + std::to_string(number) + ": " + std::to_string(section.Bytes) + " bytes", svg);
    }
  }
  if (a.Decoded()) StopMark(a, shown, Band, Bottom, svg);
  if (capacity) CapacityMark(a, shown, Band, Bottom, svg);
  // The programs' row, where there is one, then the findings'.
  const std::vector<const Program*> programs = ProgramsShown(a, shown);
  const double rows = programs.empty() ? 0 : 30;
  ProgramBars(programs, shown, Bottom + 52, svg);
  FindingTicks(marks, a.Programs.size() > 1, Bottom + 52 + rows, svg);
  // The time axis.
  const double first = SecondsAt(shown.First), last = SecondsAt(shown.End);
  const double step = TickStep(last - first, 10);
  for (double k = std::ceil(first / step - 1e-9); k * step <= last + 1e-9; ++k) {
    const double t = k * step;
    const double x = XOfSample(shown, t * RecordingRate);
    svg.Line(x, Bottom, x, Bottom + 4, "#000000");
    svg.Text(x, Bottom + 16, AxisTime(t, step), " text-anchor=\"middle\"");
  }
  svg.Text((Left + Right) / 2, Bottom + 34, step >= 1 ? "time in m:ss" : "time in m:ss and parts of a second",
           " text-anchor=\"middle\"");
  svg.Down += rows;
}

// The legend, its first row at `top`, with the mark of the capacity where
// it is shown. Returns the y of its last row.
double Legend(double top, bool capacity, Svg& svg) {
  const std::string noise = "too short for either bit (" + std::to_string(NoiseCount) + " or fewer)";
  const std::string near = "near the threshold (" + NearThresholdText() + ")";
  struct Entry {
    const char* Colour;
    std::string Label;
    const char* Stroke = nullptr;  // a mark of a place, shown as a line
  };
  std::vector<std::vector<Entry>> rows = {{{ShortColour, "short cycle (0)"},
                                           {LongColour, "long cycle (1)"},
                                           {NoiseColour, noise},
                                           {NearColour, near},
                                           {MidColour, "dead zone"}},
                                          {{HeaderColour, "start byte and header"},
                                           {BlockColour, "block"},
                                           {StopColour, "decoding failed here", FailedStroke},
                                           {"#000000", "decoding ended here", EndedStroke}},
                                          {{StopColour, "finding that bears on the image", FindingStroke},
                                           {AdviceColour, "advice", FindingStroke}}};
  if (capacity) rows.back().push_back({"#000000", "capacity: cassdec stops here", CapacityStroke});
  double y = top;
  for (const auto& row : rows) {
    double x = Left;
    for (const Entry& entry : row) {
      if (entry.Stroke != nullptr) {
        svg.Line(x + 6, y - 12, x + 6, y + 4, entry.Colour, entry.Stroke);
      } else {
        svg.Rect(x, y - 10, 12, 12, entry.Colour);
      }
      svg.Text(x + 16, y, entry.Label);
      x += 30 + 6.6 * static_cast<double>(entry.Label.size());
    }
    y += 20;
  }
  return y - 20;
}

}  // namespace

std::string SvgPicture(const Analysis& a) {
  Svg svg;
  // The file's name and the verdict, each as many lines as it takes.
  const std::vector<std::string> name =
      WrappedXml("cassinfo: " + a.Path, static_cast<std::size_t>(PlotWidth / CharWidth(16, true)));
  const std::vector<std::string> verdict =
      WrappedXml(VerdictLine(a), static_cast<std::size_t>(PlotWidth / CharWidth(12, false)));
  double y = 28;
  for (const std::string& line : name) {
    svg.Text(Left, y, line, " font-size=\"16\" font-weight=\"bold\"");
    y += 20;
  }
  y += 2;
  for (const std::string& line : verdict) {
    svg.Text(Left, y, line,
             std::string(" fill=\"") + (VerdictOf(a) == Verdict::Converts ? "#000000" : StopColour) + "\"");
    y += 16;
  }
  svg.Down = y - 66;  // the lines past the first of each
  double height = 70;
  if (a.Decoded()) {
    const Span shown = Shown(a);
    const std::vector<FindingMark> marks = FindingMarksOf(a, shown);
    Histogram(a, shown, svg);
    Strip(a, shown, marks, svg);
    const double legend = Legend(marks.empty() ? 560 : 578, CapacityShown(a, shown), svg);
    height =
        FindingKey(marks, a.Programs.size() > 1, ProgramKey(ProgramsShown(a, shown), legend, svg), svg) + 10;
  }
  height += svg.Down;
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
         Number(Width) + "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " + Number(Width) + " " +
         Number(height) +
         "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"12\">\n"
         "<title>" +
         XmlText(a.Path) + ": " + XmlText(VerdictLine(a)) +
         "</title>\n"
         "<rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/>\n" +
         svg.Body + "</svg>\n";
}

}  // namespace cassdec::info
