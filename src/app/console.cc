/*
 * Writes lines to the standard streams and ends the process with status 1 when output or another
 * host call fails. PrintLine passes the status of its write to Check, which hands anything but
 * IoOk to ReportIoFailure. That report writes to standard error without Check, so a failure there
 * cannot lead back into it.
 */
#include "app/console.h"

#include <cerrno>
#include <cstdlib>

namespace cassdec {

void PrintLine(std::string_view text) {
  std::string line(text);
  line += LineTerminator;
  Check(WriteStandard(StandardStream::Output, line));
}

void Fail(std::string_view text) {
  PrintLine(text);
  std::exit(1);
}

void ReportIoFailure(IoStatus status) {
  std::string line = "cassdec: " + IoFailureText(status);
  line += LineTerminator;
  WriteStandard(StandardStream::Error, line);  // nowhere left to report a failure of this one
  std::exit(1);
}

void Check(IoStatus status) {
  if (status != IoOk) ReportIoFailure(status);
}

std::string IoFailureText(IoStatus status) {
  switch (status) {
    case IoShortRead:
      return "Read beyond end of file";
    case IoShortWrite:
    case ENOSPC:
#ifdef EDQUOT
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

std::string WithPath(std::string_view format, std::string_view path) {
  std::string text(format);
  // Only the first %s is replaced, a format without one comes back unchanged, and a %s inside the
  // path stays.
  if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path);
  return text;
}

}  // namespace cassdec
