/*
 * Turns failures into the words the user reads. A decoder's failure becomes a refusal and a
 * refusal becomes a line; an I/O refusal alone takes its words from the status code. The writers
 * of other files go through the same functions, so their wording stays the same as cassdec's.
 */
#include "front/answer.h"

#include <cerrno>

#include "front/text.h"
#include "signal/wav_header.h"

namespace cassdec {

// Any kind but the first maps to DataStartNotFound, so a third kind would need its own case here.
Refusal RefusalOf(FailureKind failure) {
  return failure == FailureKind::HeaderStartNotFound ? Refusal::HeaderStartNotFound
                                                     : Refusal::DataStartNotFound;
}

std::string RefusalLine(Refusal refusal, std::string_view path, IoStatus io) {
  switch (refusal) {
    case Refusal::NotFound:
      return Substitute("File %s not found", path);
    case Refusal::CannotOpen:
      return Substitute("Unable to open %s for reading", path);
    case Refusal::InvalidFormat:
      return std::string(InvalidWavFormat);
    case Refusal::TooLarge:
      return Substitute("File %s is too large", path);
    case Refusal::IoFailure:
      return IoFailureText(io);
    case Refusal::HeaderStartNotFound:
      return std::string(FailureMessage(FailureKind::HeaderStartNotFound));
    case Refusal::DataStartNotFound:
      return std::string(FailureMessage(FailureKind::DataStartNotFound));
    case Refusal::OutputIsInput:
      return Substitute("Output file %s is the input file", path);
    case Refusal::CannotWrite:
      return Substitute("Unable to open %s for writing", path);
  }
  // Reached only by a value outside the cases above, each of which returns.
  return "";
}

std::string WriteFailureLine(Refusal refusal, std::string_view path, IoStatus io) {
  if (OnStandardError(refusal)) return std::string(path) + ": " + IoFailureText(io);
  return RefusalLine(refusal, path, io);
}

// System error numbers are positive and cassdec's own codes negative, so one switch can hold both
// without a clash.
std::string IoFailureText(IoStatus status) {
  switch (status) {
    case IoShortRead:
      return "Read beyond end of file";
    case IoShortWrite:
    case ENOSPC:
#ifdef EDQUOT
    // Guarded, as not every platform defines this number.
    case EDQUOT:
#endif
      return "Disk full";
    case IoOutOfMemory:
    case ENOMEM:
      return "Out of memory";
    case ENOENT:
      return "File not found";
    case ENAMETOOLONG:
    case ENOTDIR:
#ifdef ELOOP
    case ELOOP:
#endif
      return "Invalid filename";
    case EMFILE:
    case ENFILE:
      return "Too many open files";
    case EACCES:
    case EPERM:
    case EROFS:
      return "File access denied";
    default:
      return "I/O error " + std::to_string(status);
  }
}

}  // namespace cassdec
