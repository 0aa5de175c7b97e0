// The seek bar's thumbnail maker as a window starts it (the program again, headless, at the
// lowest priority on one processor, a pipe on its descriptor 3): how long until the first and
// the last thumbnail have come, how many, its processor time and its peak resident set, silent
// and with the Sound Blaster Pro's music. The median of VELMORA_BENCH_RUNS runs (5).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_process.h"
#include "host/process/thumbnail_maker.h"
#include "host/shared/thumbnail.h"

namespace {

struct MakerRun {
  double first_s = 0, last_s = 0, cpu_s = 0, max_rss_mb = 0;
  size_t thumbnails = 0;
};

// Starts the maker, reads its pipe until it closes, and only then waits for it. Waiting first
// could hang, since a maker facing a full pipe blocks until someone reads.
MakerRun RunMaker(pc::SoundCardKind card, const std::vector<std::string>& lines) {
  std::vector<std::string> args = ThumbnailMakerArgs(Options{}, lines, card);
  // The running program is the benchmark, so the first argument has to name the real one.
  args[0] = VELMORA_EXE;
  int ends[2];
  if (pipe(ends) != 0) return {};
  // The descriptor the pipe's write end becomes in the child, then this process's id, as in
  // "3:4242". It is set only around the start, so nothing later inherits it.
  setenv("VELMORA_THUMBNAIL_PIPE", ("3:" + std::to_string(getpid())).c_str(), 1);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = StartQuiet(args, "", nullptr, ends[1]);
  unsetenv("VELMORA_THUMBNAIL_PIPE");
  // While this copy of the write end stays open, read never reports the end of the pipe.
  close(ends[1]);
  MakerRun run;
  std::vector<char> buffer(1 << 20);
  size_t bytes = 0;
  for (ssize_t n; (n = read(ends[0], buffer.data(), buffer.size())) > 0;) {
    double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A read may bring part of a thumbnail or several, so this is when the first bytes came.
    if (bytes == 0) run.first_s = at;
    bytes += static_cast<size_t>(n);
    run.last_s = at;
  }
  close(ends[0]);
  // Whole records only; the division drops a partial one at the end.
  run.thumbnails = bytes / kThumbnailRecordBytes;
  int status = 0;
  rusage usage{};
  // After a failed start there is no child to wait for, and the usage figures stay zero.
  if (pid > 0) wait4(pid, &status, 0, &usage);
  run.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.max_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return run;
}

// Takes a copy, so sorting leaves the caller's order alone. For an even count it gives the upper
// middle value: 1, 2, 3, 4 gives 3.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_ThumbnailMaker(benchmark::State& state, pc::SoundCardKind card) {
  const char* runs_env = std::getenv("VELMORA_BENCH_RUNS");
  // Text that is not a number reads as 0 and is raised to 1, so the lists below are never empty.
  int runs = runs_env != nullptr ? std::max(1, std::atoi(runs_env)) : 5;
  std::vector<std::string> lines;
  if (card == pc::SoundCardKind::kNone) lines.push_back(kSilenceConfirmation);
  std::vector<double> first, last, cpu, rss;
  size_t thumbnails = 0;
  for (auto _ : state) {
    for (int i = 0; i < runs; ++i) {
      MakerRun run = RunMaker(card, lines);
      first.push_back(run.first_s);
      last.push_back(run.last_s);
      cpu.push_back(run.cpu_s);
      rss.push_back(run.max_rss_mb);
      thumbnails = run.thumbnails;
    }
    // The reported time is the median arrival of the last bytes, not the maker's whole life.
    state.SetIterationTime(Median(last));
  }
  if (thumbnails == 0) state.SkipWithError("no thumbnail came");
  state.counters["first_s"] = Median(first);
  state.counters["all_s"] = Median(last);
  state.counters["cpu_s"] = Median(cpu);
  state.counters["thumbnails"] = static_cast<double>(thumbnails);
  // Counts kThumbnailBytes for each thumbnail, not the kThumbnailRecordBytes it takes up in the
  // pipe.
  state.counters["kept_mb"] = static_cast<double>(thumbnails * kThumbnailBytes) / 1e6;
  // The highest peak of all the runs, where the times are medians.
  state.counters["max_rss_mb"] = *std::max_element(rss.begin(), rss.end());
}
BENCHMARK_CAPTURE(BM_ThumbnailMaker, silent, pc::SoundCardKind::kNone)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThumbnailMaker, sbpro, pc::SoundCardKind::kSoundBlasterPro)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
