// The recording's progress bar on a terminal: it reaches 100 % and its line is ended before the
// closing box is printed.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "run.h"

namespace {

// Everything the program writes to a pseudo-terminal until it exits; its exit code in `code`.
std::string RunInTerminal(const std::string& dir, const std::vector<std::string>& args, int* code) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    std::vector<char*> argv{const_cast<char*>(VELMORA_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VELMORA_EXE, argv.data());
    _exit(127);
  }
  std::string out;
  char buf[65536];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 60'000) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  *code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

// The text without its escape sequences (the colours of each character, the bar's line clear).
std::string WithoutEscapes(const std::string& out) {
  std::string text;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      for (i += 2; i < out.size() && !(out[i] >= '@' && out[i] <= '~');) ++i;
      continue;
    }
    text += out[i];
  }
  return text;
}

TEST(RecordingProgress, ReachesAHundredAndEndsItsLineBeforeTheClosingBox) {
  ScratchDir dir;
  int code = -1;
  std::string raw = RunInTerminal(dir.path(),
                                  {"--record", "end.mkv", "--start-at", "tick:13700", "--sound",
                                   "none", "--typed", kSilenceConfirmation},
                                  &code);
  ASSERT_EQ(code, 0) << raw;
  std::string out = WithoutEscapes(raw);
  size_t full = out.rfind("100%");
  ASSERT_NE(full, std::string::npos) << out;
  size_t line_end = out.find('\n', full);
  size_t box = out.find("*****");
  ASSERT_NE(box, std::string::npos) << out;
  EXPECT_LT(full, box);
  EXPECT_LT(line_end, box);
  // Nothing of the bar after its last line.
  EXPECT_EQ(out.find("\r[", full), std::string::npos);
}

}  // namespace
