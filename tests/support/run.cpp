// Runs a program with pipes for its three standard streams.
#include "run.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "wait_until.h"

// Starts programs, waits for them and stops them, and builds private X and sound servers on top of
// that. RunProgram blocks until the child ends and collects its output through pipes; SpawnProgram
// returns at once with output going to files, and its caller then ends the child with StopProgram
// or AwaitProgram, which reap it. The two server classes start their process in the constructor,
// wait until it answers and stop it in the destructor. Polling with a deadline goes through
// WaitUntil.
RunResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& input, const std::string& cwd) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  RunResult result;
  if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) return result;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The child must not keep the write end of its own standard input, or it would never see the
    // end of the input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      close(fd);
    }
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  // The parent gives up the child's ends: while it held a write end of out_pipe or err_pipe, read
  // would never report the end and the loop below would not finish.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  size_t written = 0;
  int in_fd = in_pipe[1];
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    // A blocking write of a long input could wait for the child to read while the child waits for
    // its full output pipe to be emptied. Non-blocking, it takes what fits and the loop goes on
    // reading.
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    poll(fds, in_fd >= 0 ? 3 : 2, 1000);
    if (in_fd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write(in_fd, input.data() + written, input.size() - written);
      // A write may take only part: of 100000 bytes, 65536 may go first and the other 34464 on
      // later rounds.
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 || written == input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
    // A closed pipe can report POLLHUP without POLLIN; read then returns 0, which marks the stream
    // as ended.
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP))) {
      ssize_t n = read(out_pipe[0], buf, sizeof buf);
      if (n <= 0)
        out_open = false;
      else
        result.out.append(buf, static_cast<size_t>(n));
    }
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP))) {
      ssize_t n = read(err_pipe[0], buf, sizeof buf);
      if (n <= 0)
        err_open = false;
      else
        result.err.append(buf, static_cast<size_t>(n));
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out_pipe[0]);
  close(err_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A death by signal is told as a shell does: SIGKILL (9) gives 137.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string ReadFile(const std::string& path) {
  // A file that cannot be opened reads as "", the same as an empty one.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string FileOnceItSays(const std::string& path, const std::string& text,
                           std::chrono::milliseconds timeout) {
  std::string said;
  EXPECT_TRUE(WaitUntil("\"" + text + "\" in " + path, timeout, [&] {
    said = ReadFile(path);
    return said.find(text) != std::string::npos;
  })) << said;
  return said;
}

pid_t SpawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& out_path, const std::string& input_path) {
  pid_t pid = fork();
  // The parent leaves here, also with -1 when fork failed; all that follows runs in the child.
  if (pid != 0) return pid;
  for (const std::string& e : env) putenv(strdup(e.c_str()));
  int in = open(input_path.c_str(), O_RDONLY);
  int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open((out_path + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(in, 0), dup2(out, 1), dup2(err, 2);
  // In a group of its own the child does not get the signals the terminal sends to the test's
  // group, such as Ctrl-C.
  setpgid(0, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

namespace {

// Whether `pid` ended within `timeout`; its wait status into `status` then.
bool Reaped(pid_t pid, std::chrono::milliseconds timeout, int* status) {
  // The result is turned into a plain bool, so running out of time is not a test failure here; the
  // callers decide what follows.
  return static_cast<bool>(WaitUntil("the end of process " + std::to_string(pid), timeout,
                                     [&] { return waitpid(pid, status, WNOHANG) == pid; }));
}

}  // namespace

int StopProgram(pid_t pid, int sig) {
  // kill would take 0 as the caller's own process group and -1 as every process it may signal, so
  // a pid that was never set must stop here.
  if (pid <= 0) return -1;
  kill(pid, sig);
  int status = 0;
  if (Reaped(pid, std::chrono::seconds(5), &status)) return status;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return status;
}

int AwaitProgram(pid_t pid) {
  int status = 0;
  if (Reaped(pid, std::chrono::seconds(5), &status)) return status;
  StopProgram(pid, SIGKILL);
  return -1;
}

namespace {

// `program` on PATH, or "".
std::string FindOnPath(const std::string& program) {
  std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin");
  std::string dir;
  while (std::getline(path, dir, ':')) {
    std::string candidate = dir + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace

std::string Which(const std::string& program) {
  // The fallback lets callers pass on a path in any case; if nothing is there, RunProgram's execv
  // fails and the exit code is 127.
  std::string found = FindOnPath(program);
  return found.empty() ? "/usr/bin/" + program : found;
}

bool HaveTool(const char* tool) { return !FindOnPath(tool).empty(); }

PrivateDisplay::PrivateDisplay(const std::string& screen) {
  if (!HaveTool("Xvfb")) return;
  int ready[2];
  if (pipe(ready) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(ready[0]);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0), dup2(null, 1), dup2(null, 2);
    setpgid(0, 0);
    // The pipe's write end stays open across exec, and Xvfb is told its number to report on.
    std::string fd = std::to_string(ready[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
           "tcp", static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's copy closed, an Xvfb that dies early ends the pipe, and the loop below
  // breaks at once instead of waiting out its 10 s.
  close(ready[1]);
  // Xvfb writes the display number it took once it accepts connections.
  int number = -1;
  bool ended = false;
  // Builds the number digit by digit: "12" goes from -1 to 1 to 12. Only the line end sets
  // `ended`, so a number cut short is not taken.
  for (char c; !ended;) {
    pollfd p{ready[0], POLLIN, 0};
    if (poll(&p, 1, 10'000) <= 0 || read(ready[0], &c, 1) != 1) break;
    if (c == '\n')
      ended = true;
    else if (c >= '0' && c <= '9')
      number = std::max(number, 0) * 10 + (c - '0');
  }
  close(ready[0]);
  if (ended && number >= 0) {
    char name[16];  // snprintf: GCC 12 warns falsely on ":" + std::string
    std::snprintf(name, sizeof name, ":%d", number);
    display_ = name;
  } else {
    StopProgram(pid_, SIGTERM);
    pid_ = -1;
  }
}

PrivateDisplay::~PrivateDisplay() { StopProgram(pid_, SIGTERM); }

PrivateSoundServer::PrivateSoundServer(const std::string& dir) {
  if (!HaveTool("pulseaudio") || !HaveTool("parec") || !HaveTool("pactl")) {
    failure_ = "pulseaudio, parec or pactl is missing";
    return;
  }
  std::string socket = dir + "/native";
  // One list serves the server, the recorder and the test's clients, so all of them meet at the
  // same socket in `dir`.
  env_ = {"XDG_RUNTIME_DIR=" + dir, "HOME=" + dir, "PULSE_RUNTIME_PATH=" + dir + "/pulse",
          "PULSE_STATE_PATH=" + dir + "/state", "PULSE_SERVER=unix:" + socket};
  // -n skips the default startup script, which leaves just the two modules loaded here.
  pid_ = SpawnProgram(
      {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
       "--load=module-null-sink sink_name=velmora_null rate=44100 channels=2",
       "--load=module-native-protocol-unix auth-anonymous=1 socket=" + socket},
      env_, dir + "/pulse.log");
  std::string check = "env PULSE_SERVER=unix:" + socket + " pactl info >/dev/null 2>&1";
  testing::AssertionResult up = WaitUntil(
      "the sound server to answer", std::chrono::seconds(10),
      [&] { return std::system(check.c_str()) == 0; }, std::chrono::milliseconds(100));
  // A server that does not answer is kept as text with its log, not reported as a test failure, so
  // the caller can skip.
  if (!up) failure_ = std::string(up.message()) + "\n" + ReadFile(dir + "/pulse.log.err");
}

pid_t PrivateSoundServer::Record(const std::string& path) {
  pid_t pid = SpawnProgram(
      {"parec", "-d", "velmora_null.monitor", "--format=s16le", "--rate=44100", "--channels=2"},
      env_, path);
  // env takes the assignments first and then the command, so pactl asks this server. Its list
  // stays empty until a recording stream exists.
  std::vector<std::string> list = env_;
  list.insert(list.end(), {Which("pactl"), "list", "short", "source-outputs"});
  EXPECT_TRUE(WaitUntil(
      "the recorder's stream on the sound server", std::chrono::seconds(10),
      [&] { return !RunProgram("/usr/bin/env", list, "").out.empty(); },
      std::chrono::milliseconds(50)));
  return pid;
}

PrivateSoundServer::~PrivateSoundServer() { StopProgram(pid_, SIGTERM); }
