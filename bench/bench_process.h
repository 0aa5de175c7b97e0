// Starting the built program for benchmarks that watch it from outside: in a pseudo-terminal
// of 160 x 60 with no display, the silence confirmation typed.
#pragma once
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "main/sound_dialog.h"

inline const std::string kTypedConfirmation = std::string(kSilenceConfirmation) + "\n";

// Runs `argv` in the program's place (searched on PATH); never returns.
[[noreturn]] inline void ExecArgs(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());
  _exit(127);
}

// Starts `args` (the program first) with `input` on its standard input through a pipe, its
// output and errors to /dev/null, DISPLAY set to `display` when that is not null, and `fd3`
// and `fd4` (when >= 0) as its descriptors 3 and 4. Returns the child's pid, or -1.
inline pid_t StartQuiet(const std::vector<std::string>& args, const std::string& input,
                        const char* display = nullptr, int fd3 = -1, int fd4 = -1) {
  int in[2];
  if (pipe(in) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    int high3 = fd3 >= 0 ? fcntl(fd3, F_DUPFD_CLOEXEC, 10) : -1;
    int high4 = fd4 >= 0 ? fcntl(fd4, F_DUPFD_CLOEXEC, 10) : -1;
    if (high3 >= 0) dup2(high3, 3);
    if (high4 >= 0) dup2(high4, 4);
    close(in[0]);
    close(in[1]);
    if (display != nullptr) setenv("DISPLAY", display, 1);
    ExecArgs(args);
  }
  close(in[0]);
  (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  return pid;
}

// The program with `args` on a terminal of its own; `*master` is the terminal's other end,
// non-blocking. Returns the child's pid, or -1.
inline pid_t StartShowInTerminal(const std::vector<std::string>& args, int* master) {
  winsize size{};
  size.ws_col = 160;
  size.ws_row = 60;
  int in[2];
  if (pipe(in) != 0) return -1;
  pid_t pid = forkpty(master, nullptr, nullptr, &size);
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[0]);
    close(in[1]);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("TERM", "xterm-256color", 1);
    setenv("COLORTERM", "truecolor", 1);  // the most bytes a cell takes
    std::vector<std::string> argv{VELMORA_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    ExecArgs(argv);
  }
  close(in[0]);
  std::string typed = kTypedConfirmation;
  (void)!write(in[1], typed.data(), typed.size());
  close(in[1]);
  fcntl(*master, F_SETFL, O_NONBLOCK);
  return pid;
}

// Runs `body` in a child process (the show ends its process: `body` never returns) with the
// write end of a pipe, and returns what it wrote there.
inline std::string RunInChild(void (*body)(int result_fd)) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    body(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
    text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return text;
}
