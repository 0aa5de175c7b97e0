// The program live in a pseudo-terminal, as typed at a terminal: its output is read away all
// along (so that it never blocks on the terminal) and kept, for the test to wait on.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PtyRun {
 public:
  // The program with `args` in `dir`, TERM=xterm-256color and no DISPLAY, with `env`
  // ("NAME=value") added to its environment.
  PtyRun(const std::string& dir, const std::vector<std::string>& args,
         const std::vector<std::string>& env = {});
  ~PtyRun();  // Ctrl-C's signal, if the program is still going
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Types `keys` at the terminal.
  void Type(const std::string& keys);
  // Waits up to `timeout` for `text` in what the program wrote after `from`; where it ends, or
  // npos (and a failure that names it) when it has not come.
  size_t WaitForOutput(const std::string& text, size_t from, std::chrono::milliseconds timeout);
  std::string Output();
  // Waits up to `timeout` for the program to end by itself, and for all it wrote; its exit
  // code, or -1 when it did not end.
  int WaitExit(std::chrono::milliseconds timeout);
  // Ctrl-C's signal and the wait; the wait status.
  int Stop();

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::atomic<bool> reading_{true};
  std::thread drain_;
  std::mutex mutex_;
  std::string out_;
};
