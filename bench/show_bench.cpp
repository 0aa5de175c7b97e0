// The whole show rendered headless in-process under each machine profile: how much faster
// than real time the host renders it, and the frames per second each part draws on the
// machine being stood in for.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench_process.h"
#include "main/main.h"
#include "main/sound_dialog.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/profile.h"
#include "pc/sinks.h"
#include "pc/trace.h"

namespace {

// One finished part of the show. The seconds are those of the machine being stood in for, not of
// the host, so frames divided by them gives that machine's frame rate.
struct PartFigures {
  std::string name;
  double machine_seconds = 0;
  uint64_t frames = 0;
};

// Turns trace events into figures. Only one part is open at a time: an enter overwrites `current`,
// and a part joins `parts` only at its leave, so one still open when the show exits goes
// unreported.
class PartClock : public pc::TraceSink {
 public:
  void OnTrace(std::string_view event, std::string_view name, pc::Picos time_ps, int32_t) override {
    if (event == "enter") {
      current = PartFigures{std::string(name), 0, 0};
      entered_ps = time_ps;
      entered_frames = pc::FramesDrawn();
    } else if (event == "leave") {
      current.machine_seconds = static_cast<double>(time_ps - entered_ps) / 1e12;
      // FramesDrawn is a running total, so the part's own frames are the difference: 1,000 at the
      // enter and 1,700 at the leave make 700.
      current.frames = pc::FramesDrawn() - entered_frames;
      parts.push_back(current);
    } else if (event == "reset") {
      // The show's length counts from the latest reset, which leaves out the machine time before
      // it.
      show_start_ps = time_ps;
    }
  }
  std::vector<PartFigures> parts;
  PartFigures current;
  pc::Picos entered_ps = 0, show_start_ps = 0;
  uint64_t entered_frames = 0;
};

class Confirmation : public pc::LineSource {
 public:
  std::optional<std::string> ReadLine() override { return std::string(kSilenceConfirmation); }
};

PartClock* part_clock = nullptr;
int result_fd = -1;
std::chrono::steady_clock::time_point host_start;

// Exit hook, run in the child. _exit flushes no stdio buffers and runs no destructors, so the
// figures go straight to the descriptor with write.
void ReportAndExit(int) {
  double host_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - host_start).count();
  double show_s = static_cast<double>(pc::Now() - part_clock->show_start_ps) / 1e12;
  // Each line is a name and two numbers, the shape BM_WholeShow scans for; a name with a space in
  // it would end that scan early.
  std::string out = "show " + std::to_string(show_s) + " " + std::to_string(host_s) + "\n";
  for (const PartFigures& p : part_clock->parts) {
    out += p.name + " " + std::to_string(p.machine_seconds) + " " + std::to_string(p.frames) + "\n";
  }
  (void)!write(result_fd, out.data(), out.size());
  close(result_fd);
  _exit(0);
}

// Runs the show in a child process (the show ends its process) and reads its figures.
const pc::MachineProfile* run_profile = nullptr;
// The callback captures nothing, so the profile reaches it through `run_profile`, which must be
// set before RunInChild is called.
std::string RunShow(const pc::MachineProfile* profile) {
  run_profile = profile;
  return RunInChild([](int fd) {
    result_fd = fd;
    std::freopen("/dev/null", "w", stdout);
    // Static, because the sinks are installed by address and must last until the process exits.
    static PartClock clock;
    static Confirmation typed;
    part_clock = &clock;
    pc::SetTraceSink(&clock);
    pc::SetLineSource(&typed);
    pc::SetExitHook(ReportAndExit);
    // Taken after the hooks are in place and before PowerOn, so the host time includes powering
    // the machine on.
    host_start = std::chrono::steady_clock::now();
    pc::PowerOn({.profile = run_profile, .memory_kb = 600, .exe_path = VELMORA_EXE});
    VelmoraMain();
  });
}

void BM_WholeShow(benchmark::State& state) {
  int count = 0;
  const pc::MachineProfile* profile = pc::AllProfiles(&count)[state.range(0)];
  state.SetLabel(std::string(profile->name));
  std::string figures;
  for (auto _ : state) figures = RunShow(profile);
  std::FILE* in = fmemopen(figures.data(), figures.size(), "r");
  char name[64];
  double a = 0, b = 0;
  // The width of 63 leaves room for the closing zero in `name`; the loop stops at the first line
  // that lacks all three fields.
  while (in && std::fscanf(in, "%63s %lf %lf", name, &a, &b) == 3) {
    if (std::string(name) == "show") {
      state.counters["show_s"] = a;
      state.counters["host_s"] = b;
      state.counters["x_realtime"] = b > 0 ? a / b : 0;
    } else if (a > 0 && b > 0) {
      // Here `a` is machine seconds and `b` frames: 700 frames in 20 s give 35. Parts without time
      // or frames get no counter.
      state.counters[std::string("fps_") + name] = b / a;
    }
  }
  if (in) std::fclose(in);
}
BENCHMARK(BM_WholeShow)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
