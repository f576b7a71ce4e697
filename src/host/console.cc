/*
 * Prints lines and turns a failed write into the end of the process. PrintLine gives its status to
 * Check, which passes failures to ReportIoFailure. That one ignores the status of its own write,
 * since checking it would lead straight back here.
 */
#include "host/console.h"

#include <cstdlib>

#include "front/text.h"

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

namespace {
// A view, not a copy: the characters given to SetProgramName must outlive every later report.
std::string_view ProgramName = "cassdec";
}  // namespace

void SetProgramName(std::string_view name) { ProgramName = name; }

std::string IoFailureReport(IoStatus status) {
  std::string line = std::string(ProgramName) + ": " + IoFailureText(status);
  line += LineTerminator;
  return line;
}

void ReportIoFailure(IoStatus status) {
  WriteStandard(StandardStream::Error,
                IoFailureReport(status));  // nowhere left to report a failure of this one
  std::exit(1);
}

void Check(IoStatus status) {
  if (status != IoOk) ReportIoFailure(status);
}

std::string ShownPath(std::string_view path) {
  static const bool terminal = StandardOutputIsTerminal();
  return terminal ? MaskTerminalControls(path) : std::string(path);
}

}  // namespace cassdec
