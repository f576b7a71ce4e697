#include "info/svg_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/console.h"
#include "signal/demodulate.h"
#include "tape/byte_reader.h"
#include "tape/header.h"

namespace cassdec::info {
namespace {

// Colours from Okabe and Ito's set, told apart with any colour vision.
constexpr const char* ShortColour = "#0072B2";   // blue
constexpr const char* LongColour = "#E69F00";    // orange
constexpr const char* MidColour = "#999999";     // grey
constexpr const char* HeaderColour = "#CC79A7";  // reddish purple
constexpr const char* BlockColour = "#009E73";   // bluish green
constexpr const char* StopColour = "#D55E00";    // vermilion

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

struct Svg {
  std::string Body;

  // With a `title` (XML already), which a browser shows on hovering.
  void Rect(double x, double y, double w, double h, const char* fill, const std::string& extra = "",
            const std::string& title = "") {
    Body += "<rect x=\"" + Number(x) + "\" y=\"" + Number(y) + "\" width=\"" + Number(w) + "\" height=\"" +
            Number(h) + "\" fill=\"" + fill + "\"" + extra;
    Body += title.empty() ? "/>\n" : "><title>" + title + "</title></rect>\n";
  }
  void Line(double x1, double y1, double x2, double y2, const char* stroke, const std::string& extra = "") {
    Body += "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) + "\" y2=\"" +
            Number(y2) + "\" stroke=\"" + stroke + "\"" + extra + "/>\n";
  }
  // `text` is XML already.
  void Text(double x, double y, const std::string& text, const std::string& extra = "") {
    Body += "<text x=\"" + Number(x) + "\" y=\"" + Number(y) + "\"" + extra + ">" + text + "</text>\n";
  }
};

// The time of a sample as m:ss for the axis.
std::string AxisTime(double seconds) {
  const long long whole = std::llround(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  return text;
}

// The shortest step between time ticks, in seconds, that gives at most `most` ticks.
double TickStep(double seconds, int most) {
  for (const double step : {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800}) {
    if (seconds / step <= most) return step;
  }
  return 3600;
}

void Histogram(const Analysis& a, Svg& svg) {
  constexpr double Top = 100, Bottom = 270, Height = Bottom - Top;
  constexpr std::int32_t LastCount = 60;  // longer cycles share the last bar
  const CycleSummary& c = a.Cycles;
  std::vector<std::int64_t> bars(LastCount + 2, 0);
  for (const auto& [count, cycles] : c.Histogram)
    bars[static_cast<std::size_t>(std::min(count, LastCount + 1))] += cycles;
  const std::int64_t tallest = std::max<std::int64_t>(1, *std::max_element(bars.begin(), bars.end()));
  const double barWidth = PlotWidth / static_cast<double>(bars.size());

  svg.Text(Left, Top - 20, "Cycle counts: how many cycles measured each count", " font-weight=\"bold\"");
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const double h = Height * static_cast<double>(bars[i]) / static_cast<double>(tallest);
    const bool isLong = static_cast<std::int32_t>(i) > CycleThreshold;
    if (bars[i] > 0) {
      svg.Rect(Left + barWidth * static_cast<double>(i) + 1, Bottom - std::max(h, 1.0), barWidth - 2,
               std::max(h, 1.0), isLong ? LongColour : ShortColour, "",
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
  svg.Text(Left - 6, Top + 4, std::to_string(tallest), " text-anchor=\"end\"");
  svg.Text(Left - 6, Bottom, "0", " text-anchor=\"end\"");
  svg.Text(Left - 40, (Top + Bottom) / 2, "cycles",
           " text-anchor=\"middle\" transform=\"rotate(-90 " + Number(Left - 40) + " " +
               Number((Top + Bottom) / 2) + ")\"");
  svg.Text((Left + Right) / 2, Bottom + 34, "cycle count in samples", " text-anchor=\"middle\"");
  const double threshold = Left + barWidth * (CycleThreshold + 1);
  svg.Line(threshold, Top - 6, threshold, Bottom, "#000000",
           " stroke-dasharray=\"5 3\" stroke-width=\"1.5\"");
  svg.Text(threshold + 4, Top + 6, "threshold: more than " + std::to_string(CycleThreshold) + " is a 1");
}

double XOfSample(const Analysis& a, double sample) {
  const double samples = static_cast<double>(std::max<std::int64_t>(a.Signal.Samples, 1));
  return Left + PlotWidth * std::clamp((sample - 44) / samples, 0.0, 1.0);
}

// The sample where a bit lies; past the decoded bits, the end of the recording.
double SampleAt(const Analysis& a, std::int32_t bit) {
  const std::int32_t sample = SampleOfBit(a, bit);
  return sample >= 0 ? sample : static_cast<double>(a.Signal.Samples + 44);
}

void Strip(const Analysis& a, Svg& svg) {
  constexpr double Top = 400, Height = 70, Bottom = Top + Height;
  svg.Text(Left, Top - 58, "The recording, left to right: how its samples read", " font-weight=\"bold\"");
  svg.Rect(Left, Top, PlotWidth, Height, "#FFFFFF", " stroke=\"#000000\"");
  for (const Slice& s : a.Slices) {
    const double x = XOfSample(a, static_cast<double>(s.First));
    const double w = XOfSample(a, static_cast<double>(s.First + s.Samples)) - x;
    const double total = static_cast<double>(std::max<std::int64_t>(s.Samples, 1));
    double y = Bottom;
    for (const auto& [part, colour] :
         {std::pair{s.Long, LongColour}, {s.Short, ShortColour}, {s.Mid, MidColour}}) {
      const double h = Height * std::min(1.0, static_cast<double>(part) / total);
      if (h >= 0.05) svg.Rect(x, y - h, w + 0.4, h, colour);  // overlapping: no seams between stretches
      y -= h;
    }
  }
  // Marks of the tape's parts above the strip.
  constexpr double Band = Top - 24;
  if (a.HeaderRead()) {
    const double start = XOfSample(a, SampleAt(a, a.Trace.HeaderStart));
    const double end = XOfSample(a, SampleAt(a, a.Trace.HeaderStart + 8 * (HeaderBlockSize + 1)));
    svg.Line(start, Band - 4, start, Bottom, "#000000", " stroke-width=\"1\"");
    svg.Rect(start, Band, std::max(end - start, 1.0), 10, HeaderColour, "", "start byte and header");
    int number = 0;
    for (const BodySection& section : a.Trace.Sections) {
      const double x = XOfSample(a, SampleAt(a, section.Bit));
      const double w = XOfSample(a, SampleAt(a, section.Bit + 8 * section.Bytes)) - x;
      ++number;
      svg.Rect(x, Band + 12, std::max(w, 1.0), 10, BlockColour,
               number % 2 == 0 ? " fill-opacity=\"0.6\"" : "",
               "block " + std::to_string(number) + ": " + std::to_string(section.Bytes) + " bytes");
    }
  }
  if (a.Decoded()) {
    // A failed search for a start byte ran to its bound; otherwise decoding
    // stopped at the cursor.
    const bool searched = a.End == DecodingEnd::NoHeaderStart || a.End == DecodingEnd::NoDataStart;
    const std::int32_t bit = searched ? SearchBound(*a.Bits) : a.Trace.Cursor - 1;
    const double stop = XOfSample(a, SampleAt(a, std::max(bit, 0)));
    svg.Line(stop, Band - 8, stop, Bottom + 6, StopColour, " stroke-width=\"2.5\"");
    const bool nearRight = stop > Right - 160;
    svg.Text(stop + (nearRight ? -4 : 4), Band - 10, "decoding stopped",
             std::string(" fill=\"") + StopColour + "\"" + (nearRight ? " text-anchor=\"end\"" : ""));
  }
  // The time axis.
  const double seconds = static_cast<double>(a.Signal.Samples) / SampleRate;
  const double step = TickStep(std::max(seconds, 1.0), 10);
  for (double t = 0; t <= seconds + 1e-9; t += step) {
    const double x = Left + PlotWidth * (seconds > 0 ? t / seconds : 0);
    svg.Line(x, Bottom, x, Bottom + 4, "#000000");
    svg.Text(x, Bottom + 16, AxisTime(t), " text-anchor=\"middle\"");
  }
  svg.Text((Left + Right) / 2, Bottom + 34, "time in m:ss", " text-anchor=\"middle\"");
}

void Legend(Svg& svg) {
  constexpr double Y = 540;
  double x = Left;
  for (const auto& [colour, label] : {std::pair{ShortColour, "short cycle (0)"},
                                      {LongColour, "long cycle (1)"},
                                      {MidColour, "dead zone"},
                                      {HeaderColour, "start byte and header"},
                                      {BlockColour, "block"},
                                      {StopColour, "decoding stopped"}}) {
    svg.Rect(x, Y - 10, 12, 12, colour);
    svg.Text(x + 16, Y, label);
    x += 24 + 7.2 * static_cast<double>(std::string_view(label).size());
  }
}

std::string ResultText(const Analysis& a) {
  if (a.ExitStatus == 0)
    return "converts: an image of " + std::to_string(a.ImageBytes.value_or(0)) + " bytes";
  const std::string why = !a.Stdout.empty() ? a.Stdout.back() : !a.Stderr.empty() ? a.Stderr.back() : "";
  return "does not convert: " + why;
}

}  // namespace

std::string XmlText(std::string_view bytes) {
  std::string out;
  while (!bytes.empty()) {
    bool shown = false;
    const std::size_t length = NextPiece(bytes, shown);
    const auto b = static_cast<unsigned char>(bytes[0]);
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

std::string SvgPicture(const Analysis& a) {
  Svg svg;
  svg.Text(Left, 28, "cassinfo: " + XmlText(a.Path), " font-size=\"16\" font-weight=\"bold\"");
  svg.Text(Left, 50, XmlText(ResultText(a)),
           std::string(" fill=\"") + (a.ExitStatus == 0 ? "#000000" : StopColour) + "\"");
  if (a.Decoded()) {
    Histogram(a, svg);
    Strip(a, svg);
    Legend(svg);
  }
  const double height = a.Decoded() ? 560 : 70;
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
         Number(Width) + "\" height=\"" + Number(height) + "\" viewBox=\"0 0 " + Number(Width) + " " +
         Number(height) +
         "\" font-family=\"DejaVu Sans, Verdana, sans-serif\" font-size=\"12\">\n"
         "<title>" +
         XmlText(a.Path) + ": " + XmlText(ResultText(a)) +
         "</title>\n"
         "<rect width=\"100%\" height=\"100%\" fill=\"#FFFFFF\"/>\n" +
         svg.Body + "</svg>\n";
}

}  // namespace cassdec::info
