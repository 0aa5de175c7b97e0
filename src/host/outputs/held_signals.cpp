// Holding back the signals that end a run.
#include "host/outputs/held_signals.h"

#include <pthread.h>

#include "host/shared/exit_codes.h"

sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (EndingSignal sig : kEndingSignals) sigaddset(&set, sig.number);
  return set;
}

HoldEndingSignals::HoldEndingSignals() {
  sigset_t ending = EndingSignals();
  // Blocks them in the calling thread only; one sent to it meanwhile stays pending.
  pthread_sigmask(SIG_BLOCK, &ending, &before_);
}

// Puts back the saved mask instead of unblocking, so an outer hold stays in force.
HoldEndingSignals::~HoldEndingSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
