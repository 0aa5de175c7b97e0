// Peak memory of the built program: the largest resident set (max RSS from wait4) of a
// headless run of the whole show, silent, with the music into a WAV and with every frame as a
// PNG, and of a live run in a terminal (watched for VELMORA_BENCH_LIVE_SECONDS, default 20,
// then stopped with Ctrl-C: the resident set has reached its plateau long before).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include "bench_process.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Usage {
  double max_rss_mb = 0;
  double wall_s = 0;
  int exit_code = -1;
};

// Waits for the child, draining `drain_fd` (a terminal) meanwhile and sending SIGINT after
// `limit_s` seconds when that is not 0.
Usage Wait(pid_t pid, double limit_s, int drain_fd) {
  auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  Usage u;
  int status = 0;
  rusage usage{};
  bool stopped = false;
  char buf[65536];
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (drain_fd >= 0) {
      while (read(drain_fd, buf, sizeof buf) > 0) {
      }
    }
    if (!stopped && limit_s > 0 && elapsed() > limit_s) {
      kill(pid, SIGINT);
      stopped = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  u.wall_s = elapsed();
  u.max_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  u.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return u;
}

Usage RunHeadless(const std::vector<std::string>& args, const char* input) {
  std::vector<std::string> argv{VELMORA_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = StartQuiet(argv, input);
  if (pid < 0) return {};
  return Wait(pid, 0, -1);
}

void Report(benchmark::State& state, const Usage& u) {
  state.SetIterationTime(u.wall_s);
  state.counters["max_rss_mb"] = u.max_rss_mb;
  state.counters["exit_code"] = u.exit_code;
}

void BM_PeakMemoryHeadless(benchmark::State& state, const char* what) {
  std::string scratch = std::filesystem::temp_directory_path() / "velmora-memory-bench-XXXXXX";
  std::string dir = mkdtemp(scratch.data());
  std::vector<std::string> args = {"--headless", "--sound", "none"};
  const char* input = kTypedConfirmation.c_str();
  if (std::string(what) == "wav") {
    args = {"--headless", "--sound", "sbpro", "--wav", dir + "/show.wav"};
    input = "\n";
  } else if (std::string(what) == "frames") {
    args.insert(args.end(), {"--frames", dir + "/frames"});
  }
  for (auto _ : state) Report(state, RunHeadless(args, input));
  std::filesystem::remove_all(dir);
}
BENCHMARK_CAPTURE(BM_PeakMemoryHeadless, silent, "silent")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_PeakMemoryHeadless, wav, "wav")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_PeakMemoryHeadless, frames, "frames")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

void BM_PeakMemoryLiveTerminal(benchmark::State& state) {
  const char* limit = std::getenv("VELMORA_BENCH_LIVE_SECONDS");
  double limit_s = limit != nullptr ? std::atof(limit) : 20.0;
  for (auto _ : state) {
    int master = -1;
    pid_t pid = StartShowInTerminal({"--sound", "none"}, &master);
    if (pid < 0) return;
    Usage u = Wait(pid, limit_s, master);
    close(master);
    Report(state, u);
  }
}
BENCHMARK(BM_PeakMemoryLiveTerminal)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
