#include "host/replace_file.h"

namespace cassdec {

Replacement ReplaceFile(const std::string& path, const FileIdentity& read,
                        std::span<const std::uint8_t> bytes) {
  PendingFile file;
  Replacement result{CreatePendingFile(path, read, file)};
  if (result.Outcome != PendingOutcome::Created) return result;
  result.Io = WriteBytes(file.Fd, bytes);
  if (result.Io == IoOk) result.Io = FinishPendingFile(file);
  if (result.Io == IoOk) result.Io = CommitPendingFile(file);
  if (result.Io != IoOk) DiscardPendingFile(file);
  return result;
}

}  // namespace cassdec
