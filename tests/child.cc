/*
 * Runs a program as a child process and collects its output, exit status, signal and peak memory.
 * RunProgram does all setup that may allocate (path, pipes or pseudo-terminals, argument and
 * environment arrays) before fork, so the child only rearranges descriptors, limits and identity
 * before execve. The parent drops its write ends, lets Drain read both outputs to their end, then
 * reaps the child. The remaining functions prepare inputs for such a run or tell whether the
 * machine allows it.
 */
#include "child.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "front/text.h"
#include "temp_dir.h"

extern char** environ;

namespace cassdec::test {
namespace {

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + " failed");
}

// A copy of the program that every user may run, for children without
// privileges: the build tree may sit where only its owner can enter.
class SharedProgram {
 public:
  // The copy gets mode 0755 and its directory 0711, so another user can run the program by its
  // full path but cannot list or change what lies beside it.
  explicit SharedProgram(const std::string& program) : dir_(std::make_unique<TempDir>()) {
    namespace fs = std::filesystem;
    const fs::path copy = dir_->Root / fs::path(program).filename();
    fs::copy_file(program, copy);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir_->Root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    path_ = copy.string();
  }
  const std::string& Path() const { return path_; }

 private:
  // Held for as long as path_ is handed out, since the copy lies inside this directory.
  std::unique_ptr<TempDir> dir_;
  std::string path_;
};

// Only a root run that gives up its privileges needs a copy. Each static is built on first use and
// kept until the test process ends, so later runs share one copy and the returned path stays
// valid. A program other than the two built ones is used where it is.
std::string ProgramPath(const std::string& program, bool unprivileged) {
  if (!unprivileged || !RunningAsRoot()) return program;
  if (program == CASSDEC_PATH) {
    static const SharedProgram cassdec(CASSDEC_PATH);
    return cassdec.Path();
  }
  if (program == CASSINFO_PATH) {
    static const SharedProgram cassinfo(CASSINFO_PATH);
    return cassinfo.Path();
  }
  return program;
}

void MakeRaw(int terminal) {
  termios raw{};
  tcgetattr(terminal, &raw);
  cfmakeraw(&raw);  // no newline translation: the test sees the program's bytes
  tcsetattr(terminal, TCSANOW, &raw);
}

// Reads both descriptors until each reports end of file (or EIO, a closed
// pty); false when the deadline passed first.
bool Drain(int out, int err, std::string& outText, std::string& errText, int timeoutSeconds) {
  // From here on Drain owns both descriptors. A finished one is set to -1, which poll skips, and
  // `open` counts those still to be read.
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  std::string* texts[2] = {&outText, &errText};
  int open = 2;
  while (open > 0) {
    // The limit applies to each wait, so output that arrives starts it afresh.
    const int ready = poll(fds, 2, timeoutSeconds * 1000);
    if (ready == 0) {
      for (const pollfd& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
      }
      return false;
    }
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up may come alone, and only read tells
      // remaining data from the end.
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
  return true;
}

}  // namespace

bool RunningAsRoot() { return geteuid() == 0; }

std::string WhyNoTerminal() {
  // The static keeps the first answer, so the pseudo-terminal is tried once per process.
  static const std::string why = [] {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
      return std::string("no pseudo-terminal can be made here (openpty: ") + std::strerror(errno) + ")";
    }
    close(master);
    close(slave);
    return std::string();
  }();
  return why;
}

std::string CassinfoShellCommand() {
#ifdef EMULATOR_PATH
  return ShellQuoted(EMULATOR_PATH) + " " + ShellQuoted(EMULATOR_LOADER) + " --library-path " +
         ShellQuoted(EMULATOR_LIBRARIES) + " " + ShellQuoted(CASSINFO_PATH);
#else
  return ShellQuoted(CASSINFO_PATH);
#endif
}

std::vector<std::string> FaultInjection(const std::string& fault, bool counterRandom) {
  // A sanitizer runtime wants to be loaded first; here it comes second.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  // The sanitizer option goes last, after inherited ones: "detect_leaks=0" becomes
  // "detect_leaks=0:verify_asan_link_order=0". The whole entry replaces the inherited variable in
  // RunProgram, so the old value has to be carried over here.
  std::vector<std::string> entries = {
      "LD_PRELOAD=" FAULT_SHIM_PATH, "CASSDEC_FAULT=" + fault,
      "ASAN_OPTIONS=" + (sanitizer != nullptr ? std::string(sanitizer) + ":" : "") +
          "verify_asan_link_order=0"};
  if (counterRandom) entries.emplace_back("CASSDEC_FAULT_RANDOM=counter");
  return entries;
}

ChildResult RunProgram(const std::string& program, const std::string& dir,
                       const std::vector<std::string>& args, const ChildOptions& options) {
  const std::string path = ProgramPath(program, options.Unprivileged);
  int outPipe[2] = {-1, -1};
  int errPipe[2];
  if (options.ErrorToTerminal) {
    Require(openpty(&errPipe[0], &errPipe[1], nullptr, nullptr, nullptr) == 0, "openpty");
    // Set on the slave side before fork, so the mode is in force before the child writes its first
    // byte.
    MakeRaw(errPipe[1]);
  } else {
    Require(pipe(errPipe) == 0, "pipe");
  }
  int ptyMaster = -1, ptySlave = -1;
  if (options.Output == Stdout::Terminal) {
    Require(openpty(&ptyMaster, &ptySlave, nullptr, nullptr, nullptr) == 0, "openpty");
    MakeRaw(ptySlave);
  } else {
    Require(pipe(outPipe) == 0, "pipe");
  }

  std::vector<char*> argv;
  std::vector<const std::string*> ownEnvironment;  // for the process that is started
#ifdef EMULATOR_PATH
  // The programs built here are for another processor and run under its
  // emulator, started through the target's loader (the machine's own tools
  // run as they are). Libraries to preload are the program's, so they go to
  // it alone, not to the emulator.
  const bool emulated = program == CASSDEC_PATH || program == CASSINFO_PATH;
  // Static because argv keeps bare pointers into these strings until execve.
  static const std::string emulator = EMULATOR_PATH, envOption = "-E", loader = EMULATOR_LOADER,
                           libraryOption = "--library-path", libraries = EMULATOR_LIBRARIES;
  // The finished order is emulator, "-E LD_PRELOAD=..." for each preload, loader,
  // "--library-path", libraries, program, arguments.
  if (emulated) argv.push_back(const_cast<char*>(emulator.c_str()));
  for (const std::string& entry : options.Environment) {
    if (emulated && entry.starts_with("LD_PRELOAD=")) {
      argv.push_back(const_cast<char*>(envOption.c_str()));
      argv.push_back(const_cast<char*>(entry.c_str()));
    } else {
      ownEnvironment.push_back(&entry);
    }
  }
  if (emulated) {
    for (const std::string* part : {&loader, &libraryOption, &libraries})
      argv.push_back(const_cast<char*>(part->c_str()));
  }
#else
  for (const std::string& entry : options.Environment) ownEnvironment.push_back(&entry);
#endif
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // The entries given replace inherited ones of the same name.
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // The name keeps its '=', so a given "PATH=/bin" replaces "PATH=..." but leaves "PATHEXT=..."
    // alone.
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    if (std::none_of(options.Environment.begin(), options.Environment.end(),
                     [&](const std::string& given) { return given.starts_with(name); })) {
      envp.push_back(*e);
    }
  }
  for (const std::string* entry : ownEnvironment) envp.push_back(const_cast<char*>(entry->c_str()));
  envp.push_back(nullptr);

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
    // Ignored signals stay ignored across execve, so the default is restored in case the test
    // process ignores this one. The caller's list comes after and can still override it.
    signal(SIGXFSZ, SIG_DFL);
    for (const int s : options.IgnoredSignals) signal(s, SIG_IGN);
    // A signal that dumps core must leave nothing in the test's directory.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    if (options.Umask >= 0) umask(static_cast<mode_t>(options.Umask));
    if (options.FileSizeLimit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.FileSizeLimit),
                         static_cast<rlim_t>(options.FileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Groups and gid must go first, because after setuid the process no longer has the right to
    // change them. A failure ends the child rather than letting it run on as root.
    if (options.Unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(NobodyGid) != 0 || setuid(NobodyUid) != 0)) {
      _exit(126);
    }
    // Entered after the change of user, so that user needs search permission on `dir`. A relative
    // program path is resolved from here too.
    if (chdir(dir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
  }

  // The parent must give up its write ends, or Drain would never see the end of output.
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
  int status = 0;
  rusage usage{};
  if (options.WhenStopped) {
    // Output is not read until this wait returns, so the child has to stop or end before it fills
    // a pipe. If it ends without stopping, it is reaped here; wait4 below then fails and `status`
    // keeps the value from this call, with the memory figure left at 0.
    while (waitpid(pid, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    if (WIFSTOPPED(status)) {
      options.WhenStopped(pid);
      kill(pid, SIGCONT);
    }
  }
  if (!Drain(readOut, errPipe[0], result.Stdout, result.Stderr, options.TimeoutSeconds)) {
    // Drain has closed both descriptors by now; the kill makes sure the wait below returns. Output
    // read so far is kept, with the note added to standard error.
    kill(pid, SIGKILL);
    result.Stderr += "[killed after " + std::to_string(options.TimeoutSeconds) + " s]";
  }
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.MaxResidentKb = usage.ru_maxrss;
  // Just one of the two applies, and the other field keeps its default: a killed child gives
  // ExitStatus -1 and Signal 9.
  if (WIFEXITED(status)) result.ExitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.Signal = WTERMSIG(status);
  return result;
}

}  // namespace cassdec::test
