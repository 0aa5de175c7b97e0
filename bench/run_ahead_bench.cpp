// The run ahead behind every jump back: the show from power-on to a point with nothing passed
// on, as a live run computes it unseen (the gate holding every output back, the sound card
// driven by the machine clock). How long the host takes to reach 3:00 and the end, on the
// default machine, and how much of it each part takes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "bench_process.h"
#include "host/shared/output_gate.h"
#include "host/shared/start_points.h"
#include "main/main.h"
#include "main/sound_dialog.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/sinks.h"
#include "pc/soundcard.h"

namespace {

using Clock = std::chrono::steady_clock;

// The parts' host times, passed on to the gate it stands in front of.
class PartTimes : public pc::TraceSink {
 public:
  void OnTrace(std::string_view event, std::string_view name, pc::Picos time_ps,
               int32_t tick) override {
    if (event == "enter") {
      current_ = std::string(name);
      entered_ = Clock::now();
    } else if (event == "leave") {
      Close();
    }
    ShowGate().OnTrace(event, name, time_ps, tick);
  }
  void Close() {
    if (current_.empty()) return;
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - entered_).count();
    text_ += "part_ms_" + current_ + " " + std::to_string(ms) + "\n";
    current_.clear();
  }
  std::string text_;

 private:
  std::string current_;
  Clock::time_point entered_;
};

// The typed answers: Enter for the Sound Blaster's rate (11 kHz), the sentence without a card.
class Typed : public pc::LineSource {
 public:
  std::optional<std::string> ReadLine() override { return line; }
  std::string line;
};

PartTimes* part_times = nullptr;
int result_fd = -1;
Clock::time_point host_start;

void Report() {
  part_times->Close();
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - host_start).count();
  std::string out = "host_ms " + std::to_string(ms) + "\n" + part_times->text_;
  (void)!write(result_fd, out.data(), out.size());
  close(result_fd);
  _exit(0);
}

// Runs the show in a child process (the show ends its process) up to `point`, or to its end
// when there is none, and reads its figures.
std::optional<SeekPoint> run_point;
pc::SoundCardKind run_card = pc::SoundCardKind::kNone;
std::string RunAhead(std::optional<SeekPoint> point, pc::SoundCardKind card) {
  run_point = point;
  run_card = card;
  return RunInChild([](int fd) {
    result_fd = fd;
    std::freopen("/dev/null", "w", stdout);
    static PartTimes times;
    static Typed typed;
    typed.line = run_card == pc::SoundCardKind::kNone ? kSilenceConfirmation : "";
    part_times = &times;
    pc::InstallSoundCard(run_card);
    // The gate installs itself as every sink; the part clock stands in its trace slot.
    ShowGate().Install(run_point);
    ShowGate().SetReachedHook(Report);
    pc::SetTraceSink(&times);
    pc::SetLineSource(&typed);
    pc::SetExitHook([](int) { Report(); });
    host_start = Clock::now();
    pc::PowerOn({.profile = nullptr, .memory_kb = 600, .exe_path = VELMORA_EXE});
    VelmoraMain();
  });
}

// Arguments: the point (0: 3:00, 1: the end), the card (0: Sound Blaster Pro, 1: UltraSound,
// 2: none).
void BM_RunAhead(benchmark::State& state) {
  std::optional<SeekPoint> point;
  if (state.range(0) == 0) point = SeekPoint{.tick = 180 * 75};
  static constexpr pc::SoundCardKind kCards[] = {pc::SoundCardKind::kSoundBlasterPro,
                                                 pc::SoundCardKind::kUltraSound,
                                                 pc::SoundCardKind::kNone};
  static constexpr const char* kCardNames[] = {"sbpro", "gus", "none"};
  state.SetLabel(std::string(point ? "to 3:00, " : "to the end, ") + kCardNames[state.range(1)]);
  double total_ms = 0;
  std::string figures;
  for (auto _ : state) {
    figures = RunAhead(point, kCards[state.range(1)]);
    double ms = 0;
    std::sscanf(figures.c_str(), "host_ms %lf", &ms);
    total_ms += ms;
    state.SetIterationTime(ms / 1e3);
  }
  state.counters["host_ms"] = total_ms / static_cast<double>(state.iterations());
  // The last run's parts.
  std::FILE* in = fmemopen(figures.data(), figures.size(), "r");
  char name[80];
  double ms = 0;
  while (in && std::fscanf(in, "%79s %lf", name, &ms) == 2) {
    if (std::string(name) != "host_ms") state.counters[name] = ms;
  }
  if (in) std::fclose(in);
}
BENCHMARK(BM_RunAhead)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

}  // namespace
