// A terminal for the program to play in: a tmux server of the test's own (tests run side by
// side, each with its server), one session "t" whose pane the test types into and reads.
#pragma once
#include <chrono>
#include <string>
#include <vector>

class Tmux {
 public:
  // The server's socket is named after `name` and this process.
  explicit Tmux(const std::string& name = "test");
  ~Tmux();
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  // tmux with `args` on this server; what it printed.
  std::string Run(const std::vector<std::string>& args);
  // The session "t": `command` run by the shell in a pane of `width` x `height`.
  void Start(const std::string& command, int width = 100, int height = 40);
  // send-keys to the pane: each of `keys` a key name (Enter, C-c, M-x) or a string of them.
  void Keys(const std::vector<std::string>& keys);
  // What the pane shows, with its colours' escape sequences when `escapes`.
  std::string Pane(bool escapes = false);
  // One of tmux's formats ("#{cursor_flag}") for the pane, without its line end.
  std::string Show(const std::string& format);
  // Reads the pane until `text` shows in it; the last reading. When `text` has not shown within
  // `timeout` the test fails (not fatally) with a line that names it.
  std::string WaitFor(const std::string& text, std::chrono::milliseconds timeout,
                      bool escapes = false);

 private:
  std::string socket_;
};
