// Waiting for what a test means: a condition polled until it holds, with a deadline, in place of
// a fixed pause that guesses how long a side effect takes.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

// Checks `holds` at once and then every `every` until it returns true or `timeout` has passed.
// Success, or a failure that names `what` was awaited and for how long; for ASSERT_TRUE and
// EXPECT_TRUE (a `<<` after them adds what was last seen), or as a plain bool where running out
// of time is not itself a fault.
template <typename Condition>
testing::AssertionResult WaitUntil(
    const std::string& what, std::chrono::milliseconds timeout, Condition holds,
    std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (holds()) return testing::AssertionSuccess();
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(every);
  }
  testing::AssertionResult failure = testing::AssertionFailure() << "waited ";
  if (timeout.count() % 1000 == 0) {
    failure << timeout.count() / 1000 << " s";
  } else {
    failure << timeout.count() << " ms";
  }
  return failure << " in vain for " << what;
}
