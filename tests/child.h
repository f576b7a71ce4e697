#pragma once

// Test support: runs the built cassdec as a child process.

#include <string>
#include <vector>

namespace cassdec::test {

enum class Stdout { Pipe, DevFull, ClosedPipe, Terminal };

struct ChildOptions {
  Stdout Output = Stdout::Pipe;
  long FileSizeLimit = -1;    // bytes; SIGXFSZ is ignored so that writes fail instead
  bool Unprivileged = false;  // as root, run as "nobody" so that permissions apply
};

struct ChildResult {
  std::string Stdout;
  std::string Stderr;
  int ExitStatus = -1;  // -1 when ended by a signal
  int Signal = 0;
  long MaxResidentKb = 0;  // peak resident memory of the child
};

ChildResult RunCassdec(const std::string& dir, const std::vector<std::string>& args,
                       ChildOptions options = {});

}  // namespace cassdec::test
