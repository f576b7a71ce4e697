#include "host/replace_file.h"

namespace cassdec {

Replacement ReplaceFile(const HostDirectory& directory, const std::string& name, const FileIdentity& read,
                        std::span<const std::uint8_t> bytes) {
  PendingHandle file;
  Replacement result{CreatePendingFile(directory, name, read, file)};
  if (result.Outcome != PendingOutcome::Created) return result;
  result.Io = WritePendingFile(*file, bytes);
  if (result.Io == IoOk) result.Io = FinishPendingFile(*file);
  if (result.Io == IoOk) result.Io = CommitPendingFile(*file);
  return result;  // the handle removes the temporary unless it was committed
}

}  // namespace cassdec
