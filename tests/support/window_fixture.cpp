// The window tests' fixture: processes started on the test's display, xdotool and xprop asked
// about it.
#include "window_fixture.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "wait_until.h"

using std::chrono::milliseconds;
using std::chrono::seconds;

// Starts a window manager and programs on a given display and asks xdotool and xprop about the
// result. The constructor returns once the manager has announced itself or 10 s have passed, the
// latter as a non-fatal failure with its log. Start hands back a pid that the caller passes to
// WaitExit, while FindWindow yields the id that WindowPosition and WindowSize take.
WindowManager::WindowManager(const std::string& display) {
  pid_ = SpawnProgram({"openbox", "--sm-disable"}, {"DISPLAY=" + display}, log_ / "openbox");
  // A manager that has taken the screen names itself on the root window.
  EXPECT_TRUE(WaitUntil("the window manager to take the screen", seconds(10), [&] {
    return RunProgram("/usr/bin/env",
                      {"DISPLAY=" + display, Which("xprop"), "-root", "_NET_SUPPORTING_WM_CHECK"},
                      "")
               .out.find("window id #") != std::string::npos;
  })) << ReadFile(log_ / "openbox.err");
}

WindowManager::~WindowManager() { StopProgram(pid_, SIGTERM); }

// Signal 0 delivers nothing; it only asks whether the pid exists.
bool WindowManager::Running() const { return pid_ > 0 && kill(pid_, 0) == 0; }

pid_t Start(const std::vector<std::string>& args, const std::string& input, const std::string& dir,
            const std::string& display) {
  int in[2];
  if (pipe(in) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    close(in[0]);
    close(in[1]);
    if (!dir.empty()) {
      if (chdir(dir.c_str()) != 0) _exit(127);
      // Relative names, opened after chdir, so both files land in `dir`. With an empty `dir` the
      // program shares the test's own output.
      int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(err, 2);
    }
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  if (!input.empty()) (void)!write(in[1], input.data(), input.size());
  // The program reads the input and then meets its end; no more can be typed later.
  close(in[1]);
  return pid;
}

int WaitExit(pid_t pid, milliseconds timeout) {
  int status = 0;
  if (WaitUntil(
          "the show's end", timeout, [&] { return waitpid(pid, &status, WNOHANG) == pid; },
          milliseconds(50))) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Too late: the program is killed and reaped, so no process outlives the call, and -1 tells this
  // from an exit code.
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

RunResult Xdotool(const std::string& display, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"DISPLAY=" + display, Which("xdotool")};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram("/usr/bin/env", all, "");
}

unsigned long FindWindow(const std::string& display, milliseconds timeout) {
  unsigned long window = 0;
  // The result is dropped on purpose of the interface: 0 means that no window came, and the caller
  // judges it.
  WaitUntil(
      "the show's window", timeout,
      [&] {
        // Matches "Velmora" alone or followed by ": ", but not a longer word that begins so.
        RunResult r = Xdotool(display, {"search", "--name", "^Velmora(: |$)"});
        // xdotool prints one id a line and stoul stops at the first line end, so the first match
        // is taken.
        if (r.exit_code == 0 && !r.out.empty()) window = std::stoul(r.out);
        return window != 0;
      },
      milliseconds(50));
  return window;
}

bool WindowPosition(const std::string& display, unsigned long window, int* x, int* y) {
  RunResult r = Xdotool(display, {"getwindowgeometry", std::to_string(window)});
  size_t at = r.out.find("Position: ");
  return at != std::string::npos && std::sscanf(r.out.c_str() + at, "Position: %d,%d", x, y) == 2;
}

std::string WindowSize(const std::string& display, unsigned long window) {
  RunResult r = Xdotool(display, {"getwindowgeometry", std::to_string(window)});
  size_t at = r.out.find("Geometry: ");
  // 10 is the length of "Geometry: ". In "  Geometry: 640x480\n" the label is at 2 and the line
  // end at 19, so 19 - 2 - 10 = 7 characters are taken: "640x480".
  return at == std::string::npos ? "" : r.out.substr(at + 10, r.out.find('\n', at) - at - 10);
}
