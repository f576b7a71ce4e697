#pragma once

// The steps a repair applies to a signal, each over a buffer of floats where
// full scale is 1, and each a few lines of arithmetic. The filters keep
// their state between calls, so that a long signal can pass through them a
// piece at a time and come out as if it had passed whole.

#include <cstdint>
#include <span>
#include <vector>

namespace cassdec::repair {

// A two-pole filter (as in the Audio EQ Cookbook, which sox's filters of the
// same names follow) and the last two inputs and outputs it saw.
struct Biquad {
  double B0 = 1, B1 = 0, B2 = 0, A1 = 0, A2 = 0;  // normalised: a0 is 1
  double X1 = 0, X2 = 0, Y1 = 0, Y2 = 0;
};

// Butterworth lowpass and highpass at `hz` (3 dB down there), and a
// band-pass around `hz` with a 3 dB bandwidth of `width` Hz and 0 dB at its
// centre, for a signal of `rate` samples per second.
Biquad Lowpass(double hz, double rate);
Biquad Highpass(double hz, double rate);
Biquad Bandpass(double hz, double width, double rate);

void Filter(std::span<float> signal, Biquad& filter);

// Subtracts `offset` from every sample.
void RemoveOffset(std::span<float> signal, float offset);

// Multiplies every sample by `gain`; a gain of -1 inverts the polarity.
void Amplify(std::span<float> signal, float gain);

// The mean of the samples, and the largest distance of one from 0.
double MeanLevel(std::span<const float> signal);
double PeakLevel(std::span<const float> signal);

// The gain that brings the peak to `target`, 1 for a silent signal; and
// the same for a signal whose peak is `peak`.
double NormalisingGain(std::span<const float> signal, double target);
double GainToPeak(double peak, double target);

// The part of a piece that lies in [from, to), the piece's first sample being
// at `position` of the whole signal; `to` below 0 keeps everything after
// `from`.
std::span<float> Trimmed(std::span<float> piece, std::int64_t position, std::int64_t from, std::int64_t to);

// `bits` zero bits as square cycles of `cycle` samples at `level` (full
// scale 1), each high half first, between two stretches of silence a cycle
// long: a tail after a recording's last cycle. The silence before it ends
// that cycle; the silence after it ends the tail's own last one, which
// would otherwise run into the file's end and be dropped.
std::vector<float> ZeroBitsTail(int bits, double cycle, double level);

// Unsigned 8-bit samples, rounded to the nearest step without dither:
// -1 is 0, 0 is 128, and everything from 127/128 up is 255.
std::uint8_t Quantise(float sample);

}  // namespace cassdec::repair
