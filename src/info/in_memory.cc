/*
 * Checks a recording held in memory, then either analyses its samples or leaves the refusal in the
 * Analysis, both stages writing to the same object.
 */
#include "info/in_memory.h"

#include <algorithm>

#include "host/console.h"
#include "host/messages.h"
#include "host/recording_file.h"
#include "signal/wav_header.h"

namespace cassdec::info {

void Refused(std::string message, Analysis& a) {
  a.Stdout.push_back(message);
  a.Error = std::move(message);
}

void IoFailed(IoStatus status, Analysis& a) {
  a.Stderr.push_back("cassdec: " + IoFailureText(status));
  a.Error = IoFailureText(status);
  if (status == IoShortRead) a.Error += " (the file is shorter than a 44-byte WAV header)";
}

bool AdmitRecording(std::span<const std::uint8_t> head, std::int64_t size, Analysis& a) {
  a.FileSize = size;
  // Comes before the format check because first<WavHeaderSize>() needs at least that many bytes.
  if (head.size() < static_cast<std::size_t>(WavHeaderSize)) {
    IoFailed(IoShortRead, a);
    return false;
  }
  const bool supported = HasSupportedFormat(head.first<WavHeaderSize>());
  if (supported && size <= MaxWavFileSize) return true;
  // A file that is both too large and of an unsupported format gets the format answer.
  a.Wav = DescribeWav(head.first(std::min(head.size(), HeadSize)), size);
  Refused(supported ? Substitute(FileTooLarge, a.Path) : std::string(InvalidWavFormat), a);
  return false;
}

void AnalyseRecording(SampleBuffer bytes, Analysis& a) {
  if (!AdmitRecording(std::span(bytes.Bytes.get(), static_cast<std::size_t>(bytes.Size)), bytes.Size, a))
    return;
  AnalyseSamples(std::move(bytes), a);
  // LastIndex counts from zero, so a last index of 255 means 256 bytes.
  if (a.ExitStatus == 0) a.ImageBytes = a.Image->LastIndex + 1;
}

}  // namespace cassdec::info
