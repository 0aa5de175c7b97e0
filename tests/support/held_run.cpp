// A run held at its prompt by a named pipe that this side keeps open and silent.
#include "held_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "run.h"
#include "wait_until.h"

namespace {

int ExitCode(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

HeldRun::HeldRun(const ScratchDir& dir, const std::vector<std::string>& args,
                 const std::string& name)
    : fifo_(dir / "keys") {
  mkfifo(fifo_.c_str(), 0600);
  keys_ = open(fifo_.c_str(), O_RDWR);  // keeps the pipe open for the run to read from
  std::vector<std::string> argv = {VELMORA_EXE, "--headless"};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = SpawnProgram(argv, {}, dir / (name + ".out"), fifo_);
}

HeldRun::~HeldRun() {
  if (keys_ >= 0) close(keys_);
  if (pid_ > 0) StopProgram(pid_, SIGKILL);
}

testing::AssertionResult HeldRun::Claimed(const std::string& lock) const {
  return WaitUntil(lock + " to appear", std::chrono::seconds(5),
                   [&] { return std::filesystem::exists(lock); });
}

int HeldRun::Stop(int sig) {
  int status = StopProgram(pid_, sig);
  pid_ = -1;
  return ExitCode(status);
}

int HeldRun::Finish() {
  (void)!write(keys_, "\n", 1);
  close(keys_);
  keys_ = -1;
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = -1;
  return ExitCode(status);
}
