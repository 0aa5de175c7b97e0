// A headless run held at its first prompt: its outputs are claimed and open until the test types
// the line (or stops it), so that a second run, a signal or a change on disk meets them open.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "scratch_dir.h"

class HeldRun {
 public:
  // The program headless with `args`, its standard input a pipe `dir`/keys kept open here, its
  // standard output in `dir`/`name`.out and its standard error in `dir`/`name`.out.err.
  HeldRun(const ScratchDir& dir, const std::vector<std::string>& args,
          const std::string& name = "held");
  ~HeldRun();  // kills the run if it is still going
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;
  pid_t pid() const { return pid_; }
  // Waits up to 5 s for `lock` to appear: the file by which the run claims one of its outputs.
  testing::AssertionResult Claimed(const std::string& lock) const;
  // Sends `sig` and waits for the end (killing the run after 5 s); its exit code, 128 + the
  // signal when it died by one.
  int Stop(int sig);
  // Types Enter at the prompt and waits for the run's end; its exit code.
  int Finish();

 private:
  std::string fifo_;
  int keys_ = -1;
  pid_t pid_ = -1;
};
