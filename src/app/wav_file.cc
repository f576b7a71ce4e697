/*
 * Passes cassdec's admission rule to the host's loader as a callback, and returns only a recording
 * that was not refused.
 */
#include "app/wav_file.h"

#include "front/admit.h"
#include "host/console.h"

namespace cassdec {

LoadedRecording LoadWavRecording(const std::string& path) {
  LoadedRecording recording = LoadRecording(path, AdmitRecording);
  if (recording.Refused == Refusal::IoFailure) ReportIoFailure(recording.Io);
  if (recording.Refused) Fail(RefusalLine(*recording.Refused, ShownPath(path)));
  return recording;
}

}  // namespace cassdec
