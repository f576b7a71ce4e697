#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace cassdec::test {
namespace {

constexpr uid_t Nobody = 65534;

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + " failed");
}

// Reads both descriptors until each reports end of file (or EIO, a closed pty).
void Drain(int out, int err, std::string& outText, std::string& errText) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* texts[2] = {&outText, &errText};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

ChildResult RunCassdec(const std::string& dir, const std::vector<std::string>& args, ChildOptions options) {
  int outPipe[2] = {-1, -1};
  int errPipe[2];
  Require(pipe(errPipe) == 0, "pipe");
  int ptyMaster = -1, ptySlave = -1;
  if (options.Output == Stdout::Terminal) {
    Require(openpty(&ptyMaster, &ptySlave, nullptr, nullptr, nullptr) == 0, "openpty");
    termios raw{};
    tcgetattr(ptySlave, &raw);
    cfmakeraw(&raw);  // no newline translation: the test sees the program's bytes
    tcsetattr(ptySlave, TCSANOW, &raw);
  } else {
    Require(pipe(outPipe) == 0, "pipe");
  }

  std::vector<char*> argv{const_cast<char*>(CASSDEC_PATH)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  const pid_t pid = fork();
  Require(pid >= 0, "fork");
  if (pid == 0) {
    int out = options.Output == Stdout::Terminal ? ptySlave : outPipe[1];
    if (options.Output == Stdout::DevFull) out = open("/dev/full", O_WRONLY);
    if (options.Output == Stdout::ClosedPipe) close(outPipe[0]);
    dup2(out, STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, STDIN_FILENO);
    if (options.FileSizeLimit >= 0) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(options.FileSizeLimit),
                         static_cast<rlim_t>(options.FileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.Unprivileged && geteuid() == 0 && (setgid(Nobody) != 0 || setuid(Nobody) != 0)) _exit(126);
    if (chdir(dir.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }

  close(errPipe[1]);
  int readOut = -1;
  if (options.Output == Stdout::Terminal) {
    close(ptySlave);
    readOut = ptyMaster;
  } else {
    close(outPipe[1]);
    readOut = outPipe[0];
    if (options.Output != Stdout::Pipe) {
      close(outPipe[0]);
      readOut = open("/dev/null", O_RDONLY);  // reads end of file at once
    }
  }
  ChildResult result;
  Drain(readOut, errPipe[0], result.Stdout, result.Stderr);
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.MaxResidentKb = usage.ru_maxrss;
  if (WIFEXITED(status)) result.ExitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  return result;
}

}  // namespace cassdec::test
