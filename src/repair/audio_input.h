#pragma once

// Reading the recordings users have (PCM WAV of any width, float WAV,
// WAVE_FORMAT_EXTENSIBLE, and FLAC; any rate, any number of channels) from
// bytes in memory, one channel or the mix of all of them at a time, as
// floats where full scale is 1. Two readers implement this, one chosen when
// the build is configured (CASSINFO_AUDIO): libsndfile's (audio_input_sndfile.cc),
// and for builds without it, such as the web page's, one of WAV files alone
// (audio_input_wav.cc), which refuses FLAC.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace cassdec::repair {

struct AudioInput;  // an open decoder over the bytes, defined by each reader
struct CloseAudio {
  void operator()(AudioInput* audio) const;
};
using AudioHandle = std::unique_ptr<AudioInput, CloseAudio>;

// What either reader accepts, checked when a file is opened and before
// anything is decoded: a recording of up to two hours (a whole side), of at
// most MostDecodedSamples samples counted over all its channels (frames
// times channels: two hours of one channel at 48 kHz), at a rate and with a
// number of channels in these ranges. Within them the repair's memory
// follows the length of the 8-bit rendering it judges, whatever the
// compression (FLAC holds an hour of silence in a few KB); a file read from
// a ByteSource by libsndfile is not held whole.
inline constexpr std::int64_t MostSeconds = std::int64_t{2} * 60 * 60;
inline constexpr std::int64_t MostDecodedSamples = MostSeconds * 48000;
inline constexpr int LeastRate = 1000, MostRate = 384000;
inline constexpr int MostChannels = 32;

// Why a recording of `rate`, `channels` and `frames` (-1 when the file does
// not say) is not read, in words that name the limit; empty when it is.
std::string OutOfBounds(int rate, int channels, std::int64_t frames);

// Which signal to take from a recording: one channel (0 is the first), or
// the mean of all of them.
inline constexpr int MixOfChannels = -1;

struct AudioFormat {
  int Rate = 0;
  int Channels = 0;
  std::int64_t Frames = 0;  // samples per channel, as the file announces them (a WAV file: up to its end)
  std::int64_t Bytes = 0;   // the size of the file
  std::string Description;  // e.g. "WAV, 16-bit PCM"
};

struct OpenedAudio {
  AudioHandle Audio;
  std::string Error;  // why it cannot be read, when Audio is null
};

// Opens `bytes` (which must outlive the result) as a WAV or FLAC file; Error
// says why not in words. A WAV file of another encoding than PCM or float is
// refused by its name (UnreadEncoding) before anything decodes it.
OpenedAudio OpenAudio(std::span<const std::uint8_t> bytes);

// A file's bytes read where they lie, as the reader asks for them, so that
// the file is not held in memory beside what is made of it.
struct ByteSource {
  std::int64_t Size = 0;
  // Copies the bytes from `offset` on into `into`, all within Size; false
  // where they cannot be read (the reader then takes the file as ending
  // there: the source's owner tells the failure).
  std::function<bool(std::int64_t offset, std::span<std::uint8_t> into)> Read;
};

// As above, the bytes read from `source` (which must outlive the result):
// libsndfile's reader reads them a piece at a time, the WAV reader reads
// them whole first.
OpenedAudio OpenAudio(const ByteSource& source);

const AudioFormat& FormatOf(const AudioInput& audio);

// Reads the next frames of `channel` (or MixOfChannels) into `into`, as many
// as fit and remain; returns how many (none for a channel the file lacks). Samples that are not finite read
// as 0. A file whose data ends early or is damaged reads as if it ended there,
// and so does one that did not announce its length once it passes the
// budget above (then ReadLimit says so).
std::size_t ReadFrames(AudioInput& audio, int channel, std::span<float> into);

// Why reading stopped before the file's end: it passed the budget, found as
// it was read; empty otherwise.
std::string ReadLimit(const AudioInput& audio);

// Goes back to the first frame; false when the decoder cannot.
bool RewindAudio(AudioInput& audio);

// The first `frames` frames (or fewer, where the file ends) of `channel`.
std::vector<float> ReadSignal(AudioInput& audio, int channel, std::int64_t frames);

}  // namespace cassdec::repair
