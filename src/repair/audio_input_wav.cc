/*
 * Reads PCM and float samples straight out of the bytes of a WAV file, with no decoder and no
 * buffer between. Opening walks the chunks, has ReadFormat turn the format chunk into a Layout,
 * holds that to the bounds shared with the other reader, and keeps a span of the whole frames
 * there are. ReadFrames then converts one sample at a time with SampleAt, so Position is all the
 * state that reading has. A ByteSource is read whole first, and the handle then owns those bytes.
 */
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "repair/audio_input.h"
#include "repair/wav_encoding.h"

// The reader of builds without libsndfile (the web page's): RIFF WAVE files
// of PCM or float samples, plain or WAVE_FORMAT_EXTENSIBLE, read straight
// from the bytes.

namespace cassdec::repair {

// How a sample's bytes become a number: PCM of one byte is unsigned around 128, wider PCM is
// signed.
enum class SampleKind { Unsigned, Signed, Float };

struct AudioInput {
  std::span<const std::uint8_t> Data;                // the samples, cut to what the file holds
  // Data points into this vector. It is held by pointer, so handing it over does not move the
  // bytes.
  std::unique_ptr<std::vector<std::uint8_t>> Owned;  // the file, where it was read from a source
  SampleKind Kind = SampleKind::Signed;
  int Width = 0;  // bytes per sample
  std::size_t FrameBytes = 0;
  std::int64_t Position = 0;  // the next frame to read
  AudioFormat Format;
};

// Frees the bytes of Owned too, if there are any; bytes the caller passed in stay the caller's.
void CloseAudio::operator()(AudioInput* audio) const { std::default_delete<AudioInput>()(audio); }

namespace {

// What the fmt chunk says, or why it cannot be read.
struct Layout {
  SampleKind Kind = SampleKind::Signed;
  int Width = 0, Channels = 0;
  std::uint32_t Rate = 0;
  bool Extensible = false;
  std::string Error;
};

Layout ReadFormat(std::span<const std::uint8_t> fmt) {
  Layout l;
  // The fields read below end at byte 16, which is all a plain PCM format chunk has.
  if (fmt.size() < 16) {
    l.Error = "its format chunk is too short";
    return l;
  }
  std::uint32_t tag = LittleEndianAt(fmt, 0, 2);
  l.Channels = static_cast<int>(LittleEndianAt(fmt, 2, 2));
  l.Rate = LittleEndianAt(fmt, 4, 4);
  const std::uint32_t align = LittleEndianAt(fmt, 12, 2), bits = LittleEndianAt(fmt, 14, 2);
  if (tag == WavTagExtensible) {
    // The extension's own size stands at 16 and must cover 22 bytes: 16 + 2 + 22 = 40.
    if (fmt.size() < 40 || LittleEndianAt(fmt, 16, 2) < 22) {
      l.Error = "its extensible format chunk is too short";
      return l;
    }
    l.Extensible = true;
    tag = LittleEndianAt(fmt, 24, 2);
    // The sub-format is a GUID whose first two bytes are a plain tag. With another tail those
    // bytes mean something else, so the tag becomes 0 and is refused below.
    if (std::memcmp(fmt.data() + 26, WavGuidTail, sizeof WavGuidTail) != 0) tag = 0;
  }
  if (tag != WavTagPcm && tag != WavTagFloat) {
    l.Error = "its samples are neither PCM nor float (format " + std::to_string(tag) + ")";
    return l;
  }
  // The upper limit keeps the later cast to int exact; 2147483647 itself passes here and is left
  // to OutOfBounds. At least one channel is needed for the divisions that follow.
  if (l.Channels < 1 || l.Rate < 1 || l.Rate > INT32_MAX) {
    l.Error = "it announces " + std::to_string(l.Channels) + " channels at " + std::to_string(l.Rate) + " Hz";
    return l;
  }
  // The container's width: what each frame gives a sample, where that
  // agrees with the bits; the bits rounded up to bytes otherwise.
  l.Width = static_cast<int>((bits + 7) / 8);
  // 24 bits in frames of 8 bytes for two channels give a width of 4, not 3. An alignment of 5 for
  // two channels does not divide, and 64-bit floats exceed the 4 bytes allowed here; both keep the
  // width from the bits.
  if (align % static_cast<std::uint32_t>(l.Channels) == 0 &&
      align / static_cast<std::uint32_t>(l.Channels) * 8 >= bits &&
      align / static_cast<std::uint32_t>(l.Channels) <= 4 && bits > 0) {
    l.Width = static_cast<int>(align / static_cast<std::uint32_t>(l.Channels));
  }
  l.Kind = tag == WavTagFloat ? SampleKind::Float : l.Width == 1 ? SampleKind::Unsigned : SampleKind::Signed;
  // For PCM, 1 to 32 bits mean a width of 1 to 4 bytes, which the shifts in SampleAt rely on; a
  // width of at least 1 also keeps the frame size from being 0.
  const bool fits = tag == WavTagFloat ? (bits == 32 || bits == 64) : (bits >= 1 && bits <= 32);
  if (!fits || (l.Kind == SampleKind::Float && l.Width != static_cast<int>(bits / 8))) {
    l.Error =
        "it has " + std::to_string(bits) + "-bit " + (tag == WavTagFloat ? "float" : "PCM") + " samples";
    return l;
  }
  return l;
}

std::string Describe(const Layout& l) {
  std::string text = l.Extensible ? "WAV (extensible), " : "WAV, ";
  // The container's width, not the bits announced: 20-bit samples in 3 bytes are called 24-bit.
  const std::string bits = std::to_string(8 * l.Width);
  switch (l.Kind) {
    case SampleKind::Unsigned:
      return text + "8-bit unsigned PCM";
    case SampleKind::Signed:
      return text + bits + "-bit PCM";
    case SampleKind::Float:
      return text + bits + "-bit float";
  }
  return text;
}

float SampleAt(const AudioInput& in, const std::uint8_t* at) {
  switch (in.Kind) {
    case SampleKind::Unsigned:
      // 0 gives -1, 128 gives 0 and 255 gives 127/128.
      return (static_cast<float>(*at) - 128) / 128;
    case SampleKind::Signed: {
      // Left-justified into 32 bits, so that the sign lands where it belongs.
      std::uint32_t v = 0;
      // With a Width of 2 the shifts are 16 and 24: the bytes 00 40 become 0x40000000, which is
      // 0.5. One divisor, 2 to the 31st, thus serves every width.
      for (int i = 0; i < in.Width; ++i) v |= static_cast<std::uint32_t>(at[i]) << (8 * (4 - in.Width + i));
      return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(v)) / 2147483648.0);
    }
    case SampleKind::Float:
      if (in.Width == 4) {
        float f = 0;
        // Copied, because a sample may lie at an address that is not aligned for a float.
        std::memcpy(&f, at, 4);
        return f;
      } else {
        double d = 0;
        std::memcpy(&d, at, 8);
        return static_cast<float>(d);
      }
  }
  return 0;
}

}  // namespace

OpenedAudio OpenAudio(std::span<const std::uint8_t> bytes) {
  OpenedAudio opened;
  if (FourCcAt(bytes, 0, "fLaC")) {
    opened.Error = "a FLAC file: the web page reads WAV files only; cassinfo reads FLAC too";
    return opened;
  }
  if (!FourCcAt(bytes, 0, "RIFF") || !FourCcAt(bytes, 8, "WAVE")) {
    opened.Error = FourCcAt(bytes, 0, "RIFX") || FourCcAt(bytes, 0, "RF64")
                       ? "a big-endian or 64-bit WAV file"
                       : "not a WAV file";
    return opened;
  }
  if (std::string unread = UnreadEncoding(bytes); !unread.empty()) {
    opened.Error = std::move(unread);
    return opened;
  }
  // The chunks in turn, each padded to an even length; the data chunk may
  // be cut short by the end of the file.
  std::span<const std::uint8_t> fmt, data;
  bool haveFormat = false, haveData = false;
  // Only the first chunk of each kind counts, and they may come in either order, since the format
  // is read after the walk.
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::uint64_t size = LittleEndianAt(bytes, at + 4, 4);
    const std::size_t body = at + 8;
    const auto held = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes.size() - body));
    if (FourCcAt(bytes, at, "fmt ") && !haveFormat) {
      fmt = bytes.subspan(body, held);
      haveFormat = true;
    } else if (FourCcAt(bytes, at, "data") && !haveData) {
      data = bytes.subspan(body, held);
      haveData = true;
    }
    // Stopping at the end of the file ends the loop even when a size claims up to 4 GB. A size of
    // 5 moves on by 6.
    at = body + static_cast<std::size_t>(std::min<std::uint64_t>(size + (size & 1), bytes.size() - body));
  }
  if (!haveFormat || !haveData) {
    opened.Error = haveFormat ? "a WAV file without a data chunk" : "a WAV file without a format chunk";
    return opened;
  }
  const Layout layout = ReadFormat(fmt);
  if (!layout.Error.empty()) {
    opened.Error = "a WAV file that cannot be read: " + layout.Error;
    return opened;
  }
  const std::size_t frameBytes =
      static_cast<std::size_t>(layout.Width) * static_cast<std::size_t>(layout.Channels);
  // The length comes from the bytes that are there, not from what the chunk announces.
  if (std::string why = OutOfBounds(static_cast<int>(layout.Rate), layout.Channels,
                                    static_cast<std::int64_t>(data.size() / frameBytes));
      !why.empty()) {
    opened.Error = std::move(why);
    return opened;
  }
  opened.Audio = AudioHandle(std::make_unique<AudioInput>().release());
  AudioInput& in = *opened.Audio;
  in.Kind = layout.Kind;
  in.Width = layout.Width;
  in.FrameBytes = frameBytes;
  // Half a frame at the end is dropped: 2398 bytes in frames of 4 keep 2396.
  in.Data = data.first(data.size() / in.FrameBytes * in.FrameBytes);
  in.Format = {.Rate = static_cast<int>(layout.Rate),
               .Channels = layout.Channels,
               .Frames = static_cast<std::int64_t>(in.Data.size() / in.FrameBytes),
               .Bytes = static_cast<std::int64_t>(bytes.size()),
               .Description = Describe(layout)};
  return opened;
}

OpenedAudio OpenAudio(const ByteSource& source) {
  auto owned = std::make_unique<std::vector<std::uint8_t>>(static_cast<std::size_t>(source.Size));
  if (!source.Read(0, *owned)) return {.Audio = nullptr, .Error = "cannot read the recording"};
  OpenedAudio opened = OpenAudio(std::span<const std::uint8_t>(*owned));
  // Only an opened file needs the bytes further; after a refusal they go with this function, as
  // the error is a string of its own.
  if (opened.Audio != nullptr) opened.Audio->Owned = std::move(owned);
  return opened;
}

const AudioFormat& FormatOf(const AudioInput& audio) { return audio.Format; }

std::size_t ReadFrames(AudioInput& audio, int channel, std::span<float> into) {
  if (channel != MixOfChannels && (channel < 0 || channel >= audio.Format.Channels)) return 0;
  // What remains of the file or what fits, whichever is less; at the end this is 0 and the loop
  // does not run.
  const auto frames = static_cast<std::size_t>(std::clamp<std::int64_t>(
      audio.Format.Frames - audio.Position, 0, static_cast<std::int64_t>(into.size())));
  const auto channels = static_cast<std::size_t>(audio.Format.Channels);
  const auto width = static_cast<std::size_t>(audio.Width);
  const std::uint8_t* frame = audio.Data.data() + static_cast<std::size_t>(audio.Position) * audio.FrameBytes;
  for (std::size_t f = 0; f < frames; ++f, frame += audio.FrameBytes) {
    float v = 0;
    if (channel == MixOfChannels) {
      double sum = 0;
      for (std::size_t c = 0; c < channels; ++c) {
        const float s = SampleAt(audio, frame + c * width);
        // Each channel is checked before it is added, so one bad sample does not spoil the mean:
        // 0.5 and NaN give 0.25.
        sum += std::isfinite(s) ? s : 0.0F;
      }
      v = static_cast<float>(sum / static_cast<double>(channels));
    } else {
      v = SampleAt(audio, frame + static_cast<std::size_t>(channel) * width);
    }
    into[f] = std::isfinite(v) ? v : 0.0F;
  }
  audio.Position += static_cast<std::int64_t>(frames);
  return frames;
}

// The frames were counted from the bytes and held to the bounds on opening, so reading cannot run
// past the budget.
std::string ReadLimit(const AudioInput&) { return {}; }

// There is no decoder to move back, so this cannot fail.
bool RewindAudio(AudioInput& audio) {
  audio.Position = 0;
  return true;
}

}  // namespace cassdec::repair
