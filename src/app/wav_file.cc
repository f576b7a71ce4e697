#include "app/wav_file.h"

#include "host/console.h"
#include "signal/wav_header.h"

namespace cassdec {

LoadedRecording LoadWavRecording(const std::string& path) {
  LoadedRecording recording = LoadRecording(path);
  switch (recording.Status) {
    case LoadStatus::Loaded:
      break;
    case LoadStatus::NotFound:
      Fail(WithPath("File %s not found", path));
    case LoadStatus::CannotOpen:
      Fail(WithPath("Unable to open %s for reading", path));
    case LoadStatus::InvalidFormat:
      Fail(InvalidWavFormat);
    case LoadStatus::TooLarge:
      Fail(WithPath("File %s is too large", path));
    case LoadStatus::IoFailure:
      ReportIoFailure(recording.Io);
  }
  return recording;
}

}  // namespace cassdec
