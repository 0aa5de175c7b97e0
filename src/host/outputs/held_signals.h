// The signals that end a run held back for a scope: a file made and remembered, a child started
// and recorded, the outputs renamed into place, each as one step a stop cannot split.
#pragma once
#include <signal.h>

// The signals that end a run (kEndingSignals), as a set.
sigset_t EndingSignals();

class HoldEndingSignals {
 public:
  HoldEndingSignals();
  ~HoldEndingSignals();
  HoldEndingSignals(const HoldEndingSignals&) = delete;
  HoldEndingSignals& operator=(const HoldEndingSignals&) = delete;
  // The mask from before, for a child to put back after fork.
  const sigset_t& before() const { return before_; }

 private:
  sigset_t before_;
};
