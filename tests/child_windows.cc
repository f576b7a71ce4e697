/*
 * Runs a program on Windows with both outputs piped and returns them with its exit code. The
 * arguments are joined into one quoted command line, the child inherits the write ends of two
 * pipes, and the parent closes its own copies before reading each pipe to its end and waiting for
 * the process.
 */
#include <windows.h>

#include <stdexcept>

#include "child.h"

namespace cassdec::test {
namespace {

// One argument quoted for the command line, as the C runtime splits it.
std::string Quoted(const std::string& arg) {
  std::string out = "\"";
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only before a quote, where they are doubled and one more escapes the
    // quote: one backslash and a quote become three backslashes and a quote. Before other
    // characters they stay as they are.
    out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    out += c;
  }
  // Trailing backslashes are doubled so that the closing quote still ends the argument.
  out.append(2 * backslashes, '\\');
  return out + "\"";
}

// Reads until ReadFile fails or gives nothing, which happens once no write handle is left, and
// closes the handle it was given.
std::string ReadAll(HANDLE h) {
  std::string text;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
  CloseHandle(h);
  return text;
}

}  // namespace

ChildResult RunProgram(const std::string& program, const std::string& dir,
                       const std::vector<std::string>& args, const ChildOptions& options) {
  if (options.Output != Stdout::Pipe || options.FileSizeLimit >= 0 || options.Unprivileged) {
    throw std::runtime_error("only piped runs are supported on Windows");
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE outRead, outWrite, errRead, errWrite;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0) || !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    throw std::runtime_error("CreatePipe failed");
  }
  // The child should inherit only the write ends.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);

  std::string command = Quoted(program);
  for (const std::string& arg : args) command += " " + Quoted(arg);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = INVALID_HANDLE_VALUE;
  startup.hStdOutput = outWrite;
  startup.hStdError = errWrite;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(), &startup,
                      &process)) {
    throw std::runtime_error("CreateProcess failed");
  }
  // While these copies stay open, ReadAll cannot reach the end of either pipe.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  ChildResult result;
  result.Stdout = ReadAll(outRead);  // the outputs are far smaller than a pipe's buffer
  result.Stderr = ReadAll(errRead);
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  result.ExitStatus = static_cast<int>(code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return result;
}

}  // namespace cassdec::test
