// The tests' tmux server: each call a run of the tmux program against the test's own socket.
#include "tmux.h"

#include <unistd.h>

#include "run.h"
#include "wait_until.h"

// Drives a terminal through separate runs of the tmux client, all passing through Run, which adds
// the socket's name. The process id in that name keeps test processes apart. Start must come
// before Keys, Pane, Show and WaitFor, since these address the session "t" it creates; the
// destructor ends the server and the session with it.
Tmux::Tmux(const std::string& name) : socket_("velmora-" + name + "-" + std::to_string(getpid())) {}

Tmux::~Tmux() { Run({"kill-server"}); }

std::string Tmux::Run(const std::vector<std::string>& args) {
  // An empty configuration keeps the user's own tmux settings out of the test.
  std::vector<std::string> all = {"-L", socket_, "-f", "/dev/null"};
  all.insert(all.end(), args.begin(), args.end());
  return RunProgram(Which("tmux"), all, "").out;
}

void Tmux::Start(const std::string& command, int width, int height) {
  Run({"new-session", "-d", "-x", std::to_string(width), "-y", std::to_string(height), "-s", "t",
       command});
}

void Tmux::Keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "t"};
  args.insert(args.end(), keys.begin(), keys.end());
  Run(args);
}

std::string Tmux::Pane(bool escapes) {
  return escapes ? Run({"capture-pane", "-p", "-e", "-t", "t"})
                 : Run({"capture-pane", "-p", "-t", "t"});
}

std::string Tmux::Show(const std::string& format) {
  std::string out = Run({"display", "-p", "-t", "t", format});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string Tmux::WaitFor(const std::string& text, std::chrono::milliseconds timeout,
                          bool escapes) {
  std::string pane;
  EXPECT_TRUE(WaitUntil("\"" + text + "\" on the terminal", timeout, [&] {
    // Kept outside the condition so that a failure can print the last reading.
    pane = Pane(escapes);
    return pane.find(text) != std::string::npos;
  })) << pane;
  return pane;
}
