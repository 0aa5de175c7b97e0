// A pseudo-terminal run: forkpty, and a thread that reads the terminal's side into a string.
#include "pty_run.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "wait_until.h"

// Runs the program as the child of a pseudo-terminal while a thread moves its output into out_.
// The constructor forks first and starts the thread only in the parent; when the fork fails there
// is no thread and started() is false. The thread and the test share out_ under mutex_, and
// WaitForOutput polls it. WaitExit or Stop reaps the child and sets pid_ to -1, which tells the
// destructor that nothing is left to stop.
PtyRun::PtyRun(const std::string& dir, const std::vector<std::string>& args,
               const std::vector<std::string>& env) {
  pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
  if (pid_ == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("TERM", "xterm-256color", 1);
    unsetenv("DISPLAY");
    // Applied after TERM and DISPLAY, so the caller's entries win. putenv keeps the pointer it is
    // given, hence the copy that is not freed.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> argv{const_cast<char*>(VELMORA_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VELMORA_EXE, argv.data());
    _exit(127);
  }
  if (pid_ < 0) return;
  drain_ = std::thread([this] {
    char buf[65536];
    while (reading_) {
      pollfd p{master_, POLLIN, 0};
      // The short timeout lets the loop see reading_ turn false even when the program writes
      // nothing.
      if (poll(&p, 1, 50) <= 0) continue;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      std::lock_guard<std::mutex> lock(mutex_);
      out_.append(buf, static_cast<size_t>(n));
    }
  });
}

PtyRun::~PtyRun() {
  if (pid_ > 0) Stop();
  reading_ = false;
  if (drain_.joinable()) drain_.join();
  if (master_ >= 0) close(master_);
}

void PtyRun::Type(const std::string& keys) {
  ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

size_t PtyRun::WaitForOutput(const std::string& text, size_t from,
                             std::chrono::milliseconds timeout) {
  size_t end = std::string::npos;
  EXPECT_TRUE(WaitUntil("\"" + text + "\" on the terminal", timeout, [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t at = out_.find(text, std::min(from, out_.size()));
    // The end, not the start, is kept: passed as `from` to the next wait, it finds only a later
    // occurrence.
    if (at != std::string::npos) end = at + text.size();
    return end != std::string::npos;
  }));
  return end;
}

std::string PtyRun::Output() {
  std::lock_guard<std::mutex> lock(mutex_);
  return out_;
}

int PtyRun::WaitExit(std::chrono::milliseconds timeout) {
  int status = 0;
  if (!WaitUntil("the program's end", timeout,
                 [&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) {
    return -1;
  }
  pid_ = -1;
  if (drain_.joinable()) drain_.join();  // it ends when all that was written is read
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int PtyRun::Stop() {
  kill(pid_, SIGINT);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return status;
}
