#pragma once

// Test support: runs the built cassdec as a child process.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace cassdec::test {

enum class Stdout { Pipe, DevFull, ClosedPipe, Terminal };

#ifndef _WIN32
// The account that plays another user of the machine when the tests run as root.
inline constexpr uid_t NobodyUid = 65534;
inline constexpr gid_t NobodyGid = 65534;
#endif
bool RunningAsRoot();

// Why no pseudo-terminal can be made here (a chroot with /dev but no
// /dev/pts, say); empty when one can. Tests that put the program on a
// terminal skip with this reason.
std::string WhyNoTerminal();

struct ChildOptions {
  Stdout Output = Stdout::Pipe;
  bool ErrorToTerminal = false;          // standard error on a terminal of its own
  std::vector<int> IgnoredSignals;       // set to be ignored, as a parent can
  long FileSizeLimit = -1;               // bytes; the program itself must keep SIGXFSZ from ending it
  bool Unprivileged = false;             // as root, run as "nobody" so that permissions apply
  int Umask = -1;                        // the child's umask; the caller's when negative
  std::vector<std::string> Environment;  // NAME=VALUE added to the caller's
  // Called once the child stops itself (SIGSTOP), with its pid; the child is
  // continued afterwards.
  std::function<void(int pid)> WhenStopped;
  int TimeoutSeconds = 60;  // then the child is killed
};

struct ChildResult {
  std::string Stdout;
  std::string Stderr;
  int ExitStatus = -1;  // -1 when ended by a signal
  int Signal = 0;
  long MaxResidentKb = 0;  // peak resident memory of the child
};

// Runs the program with `args` in `dir`.
ChildResult RunProgram(const std::string& program, const std::string& dir,
                       const std::vector<std::string>& args, const ChildOptions& options = {});
inline ChildResult RunCassdec(const std::string& dir, const std::vector<std::string>& args,
                              const ChildOptions& options = {}) {
  return RunProgram(CASSDEC_PATH, dir, args, options);
}
inline ChildResult RunCassinfo(const std::string& dir, const std::vector<std::string>& args,
                               const ChildOptions& options = {}) {
  return RunProgram(CASSINFO_PATH, dir, args, options);
}

// Lines without their terminators; a last empty piece is no line.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(text.substr(at, end - at));
  }
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

// The last line of a program's output, with its terminator; "" for none.
inline std::string LastLine(const std::string& text) {
  if (text.empty()) return "";
  const std::size_t end = text.size() - 1;
  return text.substr(text.rfind('\n', end - 1) + 1);
}

// The words that start the built cassinfo from a shell command line, quoted
// for the shell: under the emulator where the build is for another processor.
std::string CassinfoShellCommand();

// Environment entries that load the fault-injection library into the child:
// `fault` names what fails ("fsync", "close", "stop-at-write"); with
// `counterRandom`, random bytes count up from zero so names are predictable.
std::vector<std::string> FaultInjection(const std::string& fault, bool counterRandom = false);

}  // namespace cassdec::test
