#include "app/wav_file.h"

#include "host/console.h"
#include "host/messages.h"
#include "host/recording_file.h"
#include "signal/wav_header.h"

namespace cassdec {

LoadedRecording LoadWavRecording(const std::string& path) {
  LoadedRecording recording = LoadRecording(path);
  switch (recording.Status) {
    case LoadStatus::Loaded:
      break;
    case LoadStatus::NotFound:
      Fail(WithPath(FileNotFound, path));
    case LoadStatus::CannotOpen:
      Fail(WithPath(UnableToRead, path));
    case LoadStatus::InvalidFormat:
      Fail(InvalidWavFormat);
    case LoadStatus::TooLarge:
      Fail(WithPath(FileTooLarge, path));
    case LoadStatus::IoFailure:
      ReportIoFailure(recording.Io);
  }
  return recording;
}

}  // namespace cassdec
