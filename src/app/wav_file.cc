#include "app/wav_file.h"

#include <array>
#include <new>

#include "host/console.h"
#include "signal/wav_header.h"

namespace cassdec {

SampleBuffer LoadWavSamples(const std::string& path, FileIdentity& identity) {
  int fd = -1;
  if (!OpenForReading(path, fd, identity)) Fail(WithPath("Unable to open %s for reading", path));
  std::array<std::uint8_t, WavHeaderSize> header{};
  Check(ReadExactly(fd, header));
  if (!HasSupportedFormat(header)) {
    Check(CloseFile(fd));
    Fail(InvalidWavFormat);
  }
  std::int64_t size = 0;
  Check(QuerySize(fd, size));
  if (size > MaxWavFileSize) {
    Check(CloseFile(fd));
    Fail(WithPath("File %s is too large", path));
  }
  Check(Rewind(fd));
  SampleBuffer samples;
  try {
    samples = AllocateSampleBuffer(static_cast<std::int32_t>(size));
  } catch (const std::bad_alloc&) {
    ReportIoFailure(IoOutOfMemory);
  }
  const std::span<std::uint8_t> buffer(samples.Bytes.get(), static_cast<std::size_t>(size));
  AdviseLargeBuffer(buffer);
  Check(ReadExactly(fd, buffer));
  Check(CloseFile(fd));
  return samples;
}

}  // namespace cassdec
