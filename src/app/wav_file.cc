/*
 * Loads the input recording for a run and settles how many helper threads read ahead of the pass.
 * The environment's override and the processor count become the read-ahead plan that the load is
 * given, and a refused load ends the run here, so callers need no error path.
 */
#include "app/wav_file.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "front/admit.h"
#include "host/console.h"

namespace cassdec {

ReadAhead ReadAheadFor(const char* forced, int processors) {
  // Measured with bench/compare (docs/performance.md): below this size the
  // threads cost more than they give.
  ReadAhead ahead{.Helpers = std::clamp(processors - 1, 0, MostHelpers), .From = ReadAheadFrom};
  if (forced == nullptr) return ahead;
  std::string_view digits(forced);
  const bool before = digits.ends_with(",before");
  if (before) digits.remove_suffix(std::string_view(",before").size());
  // The suffix is already off, so ",before" alone is empty here and falls back; "12,before" leaves
  // "12" and gives 12 helpers, unclamped.
  if (digits.empty() || digits.size() > 2 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return ahead;  // not a count: as if unset
  }
  int helpers = 0;
  for (const char c : digits) helpers = helpers * 10 + (c - '0');
  return {.Helpers = helpers, .From = 0, .Before = before};
}

LoadedRecording LoadWavRecording(const std::string& path) {
  LoadedRecording recording =
      LoadRecording(path, AdmitRecording, KeepHead::No, OnShrink::Exit,
                    ReadAheadFor(std::getenv("CASSDEC_HELPERS"), AvailableProcessors()));
  // Tested before the general refusal because only this report carries the system's status; an
  // empty Refused matches neither test.
  if (recording.Refused == Refusal::IoFailure) ReportIoFailure(recording.Io);
  if (recording.Refused) Fail(RefusalLine(*recording.Refused, ShownPath(path)));
  return recording;
}

}  // namespace cassdec
