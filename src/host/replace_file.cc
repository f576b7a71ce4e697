/*
 * Replaces a file by way of a pending one and turns the outcome into the refusal to report. Once
 * the pending file is created, it is filled part by part, finished and committed, each step
 * running only while Io is still IoOk, so a failed write leaves the commit undone.
 */
#include "host/replace_file.h"

namespace cassdec {

std::optional<Refusal> RefusalOf(const Replacement& replacement) {
  switch (replacement.Outcome) {
    case PendingOutcome::Created:
      break;
    case PendingOutcome::IsInput:
      return Refusal::OutputIsInput;
    case PendingOutcome::Refused:
      return Refusal::CannotWrite;
  }
  // Reached for Created alone; a file that was not created has returned above, its Io still at
  // IoOk.
  if (replacement.Io != IoOk) return Refusal::IoFailure;
  return std::nullopt;
}

Replacement ReplaceFile(const HostDirectory& directory, const std::string& name, const FileIdentity& read,
                        std::span<const std::uint8_t> bytes) {
  return ReplaceFile(directory, name, read, std::span(&bytes, 1));
}

Replacement ReplaceFile(const HostDirectory& directory, const std::string& name, const FileIdentity& read,
                        std::span<const std::span<const std::uint8_t>> parts) {
  PendingHandle file;
  Replacement result{CreatePendingFile(directory, name, read, file)};
  if (result.Outcome != PendingOutcome::Created) return result;
  for (const std::span<const std::uint8_t> part : parts) {
    if (result.Io == IoOk) result.Io = WritePendingFile(*file, part);
  }
  if (result.Io == IoOk) result.Io = FinishPendingFile(*file);
  if (result.Io == IoOk) result.Io = CommitPendingFile(*file);
  return result;  // the handle removes the temporary unless it was committed
}

}  // namespace cassdec
