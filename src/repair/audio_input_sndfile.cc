/*
 * Decodes recordings through libsndfile, which gets its bytes from callbacks over a ByteSource
 * instead of from a file of its own. Opening goes from the cheapest check to the dearest: the
 * container and the format chunk are read by hand first, so that another encoding is refused
 * before the decoder sees it, then rate and channels are held to the bounds, and the length last,
 * counted by decoding where the file does not say. One AudioInput carries both sides: the
 * callbacks move its byte Offset, ReadFrames its frame Position. Reading goes on from where the
 * last call stopped until RewindAudio.
 */
#include "repair/audio_input.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "repair/wav_encoding.h"

namespace cassdec::repair {

// The bytes libsndfile reads through its virtual I/O, and the open file.
struct AudioInput {
  // A copy of the caller's ByteSource: what its Read function refers to is not copied and has to
  // live as long as this does.
  ByteSource Source;
  // The place in the file, in bytes, where the next Read callback starts.
  sf_count_t Offset = 0;
  SNDFILE* File = nullptr;
  AudioFormat Format;
  std::vector<float> Frames;  // interleaved frames, read a chunk at a time
  std::int64_t Position = 0;  // frames read since the start
  std::int64_t Limit = 0;     // the most frames read: the budget's
  bool Overrun = false;       // more frames followed the limit
};

namespace {

// The pointer handed to sf_open_virtual comes back in each callback, so the AudioInput must keep
// its address while the file is open; it lives on the heap for that.
AudioInput& InputOf(void* user) { return *static_cast<AudioInput*>(user); }

sf_count_t Length(void* user) { return static_cast<sf_count_t>(InputOf(user).Source.Size); }

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
  AudioInput& in = InputOf(user);
  const sf_count_t size = Length(user);
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = in.Offset;
  if (whence == SEEK_END) base = size;
  // Compared without adding first, so that a huge offset out of a damaged file cannot overflow.
  // With size 100 and base 40, offsets from -40 to 60 pass; 61 gives -1 and leaves Offset as it
  // was. The end itself is a valid place.
  if (offset < -base || offset > size - base) return -1;
  in.Offset = base + offset;
  return in.Offset;
}

sf_count_t Read(void* into, sf_count_t count, void* user) {
  AudioInput& in = InputOf(user);
  // Cut to what the file has left: at Offset 90 of 100, a request for 64 bytes gives 10. A
  // negative count becomes 0.
  const sf_count_t n = std::clamp<sf_count_t>(Length(user) - in.Offset, 0, std::max<sf_count_t>(count, 0));
  // A source that fails answers 0 bytes, which libsndfile takes for the end of the file; Offset
  // then stays where it was.
  if (n == 0 || !in.Source.Read(in.Offset, {static_cast<std::uint8_t*>(into), static_cast<std::size_t>(n)}))
    return 0;
  in.Offset += n;
  return n;
}

// Fills the write slot of SF_VIRTUAL_IO; the file is opened with SFM_READ, so nothing is to be
// written.
sf_count_t Write(const void*, sf_count_t, void*) { return 0; }

sf_count_t Tell(void* user) { return InputOf(user).Offset; }

// Only these containers are handed to the decoder, whatever else it knows.
bool IsWavOrFlac(std::span<const std::uint8_t> bytes) {
  // The size is tested before the comparison, so bytes too short for a tag simply do not match it.
  const auto at = [&](std::size_t offset, const char* tag) {
    return bytes.size() >= offset + 4 && std::memcmp(bytes.data() + offset, tag, 4) == 0;
  };
  return (at(0, "RIFF") && at(8, "WAVE")) || at(0, "fLaC");
}

// What the checks before decoding read of a file: its first 12 bytes and
// its first format chunk, found as the readers walk the chunks (each padded
// to an even length) and cut to the 40 bytes that name an encoding. The
// chunks' heads are read where they lie, a window at a time.
std::vector<std::uint8_t> EncodingHead(const ByteSource& source) {
  const auto size = static_cast<std::uint64_t>(source.Size);
  std::vector<std::uint8_t> head(static_cast<std::size_t>(std::min<std::uint64_t>(size, 12)));
  // A FLAC file leaves here with its first 12 bytes, enough for IsWavOrFlac to know it.
  if (!source.Read(0, head) || !FourCcAt(head, 0, "RIFF") || !FourCcAt(head, 8, "WAVE")) return head;
  constexpr std::uint64_t Window = 65536;
  std::vector<std::uint8_t> window;
  std::uint64_t windowAt = 0;
  const auto bytesAt = [&](std::uint64_t at, std::uint64_t n) -> std::span<const std::uint8_t> {
    if (at < windowAt || at + n > windowAt + window.size()) {
      windowAt = at;
      // At least the n bytes asked for, at most what the file still has: 100 bytes before the end,
      // the window is 100 bytes long and not 65536.
      window.resize(static_cast<std::size_t>(std::min(std::max(n, Window), size - at)));
      if (!source.Read(static_cast<std::int64_t>(at), window)) window.clear();
      if (window.size() < n) return {};
    }
    return std::span<const std::uint8_t>(window).subspan(static_cast<std::size_t>(at - windowAt),
                                                         static_cast<std::size_t>(n));
  };
  // A chunk's head takes 8 bytes; fewer than that at the end of the file are no chunk.
  for (std::uint64_t at = 12; at + 8 <= size;) {
    const std::span<const std::uint8_t> chunk = bytesAt(at, 8);
    if (chunk.empty()) break;
    const std::uint64_t length = LittleEndianAt(chunk, 4, 4);
    const std::uint64_t body = at + 8;
    if (FourCcAt(chunk, 0, "fmt ")) {
      const std::uint64_t kept = std::min<std::uint64_t>({length, size - body, 40});
      const std::span<const std::uint8_t> fmt = bytesAt(body, kept);
      if (fmt.size() < kept) break;
      head.insert(head.end(), chunk.begin(), chunk.begin() + 4);
      for (int i = 0; i < 4; ++i) head.push_back(static_cast<std::uint8_t>(kept >> (8 * i)));
      head.insert(head.end(), fmt.begin(), fmt.end());
      break;
    }
    // An odd length skips its pad byte: a chunk at 12 of length 5 has its body at 20, and the next
    // chunk starts at 26. The minimum stops at the end of the file, so a length that claims too
    // much ends the walk.
    at = body + std::min<std::uint64_t>(length + (length & 1), size - body);
  }
  return head;
}

// Looks at the sample type alone and not at the container, so FLAC passes by the PCM width it
// reports.
bool IsPcmOrFloat(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
      return true;
    default:
      return false;
  }
}

std::string Describe(int format) {
  std::string text;
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
      text = "WAV";
      break;
    case SF_FORMAT_WAVEX:
      text = "WAV (extensible)";
      break;
    case SF_FORMAT_FLAC:
      text = "FLAC";
      break;
    default:
      text = "audio";
      break;
  }
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
      return text + ", 8-bit unsigned PCM";
    case SF_FORMAT_PCM_S8:
      return text + ", 8-bit PCM";
    case SF_FORMAT_PCM_16:
      return text + ", 16-bit PCM";
    case SF_FORMAT_PCM_24:
      return text + ", 24-bit PCM";
    case SF_FORMAT_PCM_32:
      return text + ", 32-bit PCM";
    case SF_FORMAT_FLOAT:
      return text + ", 32-bit float";
    case SF_FORMAT_DOUBLE:
      return text + ", 64-bit float";
    default:
      return text + ", encoded";
  }
}

// Frames read per call: about 64K samples whatever the channel count.
constexpr std::size_t ChunkSamples = 65536;

// The frames the file holds, counted up to one past the budget's.
std::int64_t CountFrames(AudioInput& in) {
  const auto channels = static_cast<std::size_t>(in.Format.Channels);
  // Whole frames, and at least one: 32768 frames for two channels, 21845 for three (65535 floats).
  in.Frames.resize(std::max<std::size_t>(1, ChunkSamples / channels) * channels);
  std::int64_t count = 0;
  // The 1 only lets the loop start; the body replaces it with the frames read before it is added.
  // The loop ends after the first chunk that takes count past Limit, so a result above Limit says
  // that the file is too long, not how long it is.
  for (sf_count_t got = 1; got > 0 && count <= in.Limit; count += got) {
    got = sf_readf_float(in.File, in.Frames.data(), static_cast<sf_count_t>(in.Frames.size() / channels));
    // An error must not lower the count: it is taken as the end of the file.
    got = std::max<sf_count_t>(got, 0);
  }
  return count;
}

}  // namespace

void CloseAudio::operator()(AudioInput* audio) const {
  // File is null when opening failed. It is closed before the AudioInput goes, since its callbacks
  // point into that object.
  if (audio->File != nullptr) sf_close(audio->File);
  std::default_delete<AudioInput>()(audio);
}

OpenedAudio OpenAudio(std::span<const std::uint8_t> bytes) {
  // The function holds the span and not the bytes. It needs no range check of its own, because the
  // Read callback and EncodingHead ask for nothing outside Size.
  return OpenAudio(ByteSource{.Size = static_cast<std::int64_t>(bytes.size()),
                              .Read = [bytes](std::int64_t offset, std::span<std::uint8_t> into) {
                                // Nothing to copy may come with no bytes at all (a null span).
                                if (!into.empty())
                                  std::memcpy(into.data(), bytes.data() + offset, into.size());
                                return true;
                              }});
}

OpenedAudio OpenAudio(const ByteSource& source) {
  OpenedAudio opened;
  const std::vector<std::uint8_t> bytes = EncodingHead(source);
  if (!IsWavOrFlac(bytes)) {
    opened.Error = "not a WAV or FLAC file";
    return opened;
  }
  if (std::string unread = UnreadEncoding(bytes); !unread.empty()) {
    opened.Error = std::move(unread);
    return opened;
  }
  // make_unique gives a pointer with the default deleter, which does not convert to a handle with
  // CloseAudio; hence the release.
  opened.Audio = AudioHandle(std::make_unique<AudioInput>().release());
  AudioInput& in = *opened.Audio;
  // Set before the file is opened, because sf_open_virtual already calls Length, Seek and Read.
  in.Source = source;
  SF_VIRTUAL_IO io{Length, Seek, Read, Write, Tell};
  SF_INFO info{};
  in.File = sf_open_virtual(&io, SFM_READ, &info, &in);
  if (in.File == nullptr) {
    // With a null handle, sf_strerror tells why the last open failed.
    opened.Error = sf_strerror(nullptr);
    opened.Audio.reset();
    return opened;
  }
  if (!IsPcmOrFloat(info.format)) {
    // A sub-format that the format chunk did not show (UnreadEncoding read
    // it first): named as libsndfile names it.
    SF_FORMAT_INFO subtype{};
    subtype.format = info.format & SF_FORMAT_SUBMASK;
    const bool named = sf_command(nullptr, SFC_GET_FORMAT_INFO, &subtype, sizeof subtype) == 0;
    opened.Error =
        std::string(named ? subtype.name : "This encoding") + " is not read: convert it to PCM first";
    opened.Audio.reset();
    return opened;
  }
  if (info.channels < 1 || info.samplerate < 1) {
    opened.Error = "no channels or no sample rate";
    opened.Audio.reset();
    return opened;
  }
  // Rate and channels alone, with -1 for the length: they must be in range before the budget is
  // worked out from them and before any frame is counted.
  if (std::string why = OutOfBounds(info.samplerate, info.channels, -1); !why.empty()) {
    opened.Error = std::move(why);
    opened.Audio.reset();
    return opened;
  }
  // A length of 0 or the largest count: the file does not say, and its
  // frames are counted, up to one past the budget, a piece at a time.
  in.Limit = std::min<std::int64_t>(MostDecodedSamples / info.channels, MostSeconds * info.samplerate);
  if (info.frames <= 0 || info.frames == SF_COUNT_MAX) {
    // CountFrames and ReadLimit need the channel count now; the rest of Format is filled in once
    // the file is accepted.
    in.Format.Channels = info.channels;
    info.frames = CountFrames(in);
    in.Overrun = info.frames > in.Limit;
    // Counting has decoded to the end, so the decoder must go back before the first ReadFrames.
    if (in.Overrun || !RewindAudio(in)) {
      // The words are made from `in`, so they come before the reset that destroys it.
      opened.Error = in.Overrun ? ReadLimit(in) : "its length cannot be found";
      opened.Audio.reset();
      return opened;
    }
  }
  if (std::string why = OutOfBounds(info.samplerate, info.channels, info.frames); !why.empty()) {
    opened.Error = std::move(why);
    opened.Audio.reset();
    return opened;
  }
  in.Format = {.Rate = info.samplerate,
               .Channels = info.channels,
               .Frames = std::max<sf_count_t>(info.frames, 0),
               .Bytes = source.Size,
               .Description = Describe(info.format)};
  return opened;
}

const AudioFormat& FormatOf(const AudioInput& audio) { return audio.Format; }

std::size_t ReadFrames(AudioInput& audio, int channel, std::span<float> into) {
  if (channel != MixOfChannels && (channel < 0 || channel >= audio.Format.Channels)) return 0;
  const auto channels = static_cast<std::size_t>(audio.Format.Channels);
  const std::size_t chunk = std::max<std::size_t>(1, ChunkSamples / channels);
  audio.Frames.resize(chunk * channels);
  std::size_t done = 0;
  while (done < into.size()) {
    // Cannot fall below zero: a read is cut to what is left, so Position stops at Limit.
    const auto left = static_cast<std::size_t>(audio.Limit - audio.Position);
    // The extra frame read below is not counted in Position. No sample is handed out after it
    // until RewindAudio sets decoder and count back together.
    if (left == 0) {
      // One frame more tells whether the file goes on past the budget.
      audio.Overrun = audio.Overrun || sf_readf_float(audio.File, audio.Frames.data(), 1) > 0;
      break;
    }
    // Bounded by the buffer, by the room in `into` and by the budget. With 70000 places to fill
    // from two channels, the reads ask for 32768, 32768 and 4464 frames.
    const std::size_t want = std::min({chunk, into.size() - done, left});
    const sf_count_t got = sf_readf_float(audio.File, audio.Frames.data(), static_cast<sf_count_t>(want));
    // The end of the file and data that cannot be decoded both end the read here, with what was
    // read before.
    if (got <= 0) break;
    audio.Position += got;
    for (std::size_t f = 0; f < static_cast<std::size_t>(got); ++f) {
      const float* frame = &audio.Frames[f * channels];
      float v = 0;
      if (channel == MixOfChannels) {
        double sum = 0;
        for (std::size_t c = 0; c < channels; ++c) sum += frame[c];
        v = static_cast<float>(sum / static_cast<double>(channels));
      } else {
        v = frame[static_cast<std::size_t>(channel)];
      }
      into[done + f] = std::isfinite(v) ? v : 0.0F;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::string ReadLimit(const AudioInput& audio) {
  if (!audio.Overrun) return {};
  return "it holds more than " + std::to_string(audio.Limit) + " frames of " +
         std::to_string(audio.Format.Channels) + " channels: the repair decodes at most " +
         std::to_string(MostDecodedSamples) + " samples (two hours of one channel at 48 kHz)";
}

bool RewindAudio(AudioInput& audio) {
  // sf_seek returns the new place, or -1. On failure Position is kept; Overrun outlives a rewind,
  // so ReadLimit still tells of it.
  if (sf_seek(audio.File, 0, SEEK_SET) != 0) return false;
  audio.Position = 0;
  return true;
}

}  // namespace cassdec::repair
