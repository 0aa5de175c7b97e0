// The unwatched run, its checkpoints, and the change of engine at a jump.
#include "host/process/show_engine.h"

#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <optional>

#include "host/live/engine_link.h"
#include "host/process/run_end.h"
#include "host/process/stop_signals.h"
#include "host/shared/exit_codes.h"
#include "host/shared/output_gate.h"
#include "host/shared/pacer.h"
#include "pc/soundcard.h"

namespace {

enum class Role { kScreen, kUnwatched, kCheckpoint, kEngine };

constexpr int32_t kCheckpointTicks = 150;  // two seconds of the show
// A jump on by less than this runs ahead from where the show is.
constexpr int32_t kNearTicks = 150;
constexpr int64_t kUnwatchedWaitNs = 3'000'000'000;

EngineLink* engine_link = nullptr;
LiveSession* session = nullptr;
Role role = Role::kScreen;
bool unwatched_started = false;
int32_t last_slot = -1;
// The text sink and the keyboard of the live run, which the unwatched run does without.
pc::TextSink* live_text = nullptr;
pc::LineSource* live_lines = nullptr;

class NoLines : public pc::LineSource {
 public:
  std::optional<std::string> ReadLine() override { return std::nullopt; }
};
NoLines no_lines;

// In the screen process, at every end (a stop hook too): every other process of the run killed.
void KillEngines() {
  if (engine_link == nullptr || getpid() != engine_link->screen_pid) return;
  if (pid_t pid = engine_link->unwatched_pid; pid > 0) kill(pid, SIGKILL);
  int count = engine_link->checkpoint_count;
  for (int i = 0; i < count; ++i) {
    if (pid_t pid = engine_link->checkpoints[i].pid; pid > 0) kill(pid, SIGKILL);
  }
  if (pid_t pid = engine_link->engine_pid; pid > 0) kill(pid, SIGKILL);
}

// The screen process takes the signals that end or stop the run; the others end with it (the
// terminal's Ctrl-C reaches all of them) and stop with the terminal's job.
void LeaveSignalsToScreenProcess() {
  for (EndingSignal ending : kEndingSignals) signal(ending.number, SIG_IGN);
  for (EndingSignal crash : kCrashSignals) signal(crash.number, SIG_DFL);
  signal(SIGTSTP, SIG_DFL);
  signal(SIGTTIN, SIG_DFL);
  signal(SIGTTOU, SIG_DFL);
}

void BecomeEngine() {
  role = Role::kEngine;
  signal(SIGCHLD, SIG_DFL);
  engine_link->engine_pid = getpid();
  engine_link->handover = 0;
  pc::SetTextSink(live_text);
  pc::SetLineSource(live_lines);
  session->TakeOver(engine_link, engine_link->carry);
  ShowGate().SeekTo(engine_link->to);
}

// A checkpoint: waits until woken, then forks the engine that goes on from here (and waits
// again: the same moment can be gone back to any number of times). Returns in that engine.
void WaitAsCheckpoint(CheckpointSlot* slot) {
  role = Role::kCheckpoint;
  signal(SIGCHLD, SIG_IGN);  // the engines it forks are not waited for
  for (;;) {
    if (slot->wake.exchange(0) != 0) {
      if (fork() == 0) {
        BecomeEngine();
        return;
      }
      continue;
    }
    FutexWait(&slot->wake, 0, 250);
    if (ScreenProcessGone(engine_link)) _exit(0);
  }
}

// In the unwatched run, at a frame (after the gate has passed it on).
void MakeCheckpoint(const pc::Frame& frame) {
  int index = engine_link->checkpoint_count;
  if (index >= EngineLink::kMaxCheckpoints) return;
  CheckpointSlot* slot = &engine_link->checkpoints[index];
  pc::detail::StopSoundCardThread();  // a fork takes no thread along
  slot->tick = frame.tick;
  slot->part = ShowGate().CurrentPart();
  slot->wake = 0;
  pid_t pid = fork();
  if (pid < 0) return;
  if (pid == 0) {
    WaitAsCheckpoint(slot);
    return;
  }
  slot->pid = pid;
  engine_link->checkpoint_count = index + 1;
}

// In the screen process at its first graphics frame: the unwatched run forked.
void StartUnwatched() {
  unwatched_started = true;
  engine_link = MakeEngineLink();
  if (engine_link == nullptr) return;
  std::fflush(stdout);
  std::fflush(stderr);
  // The card is never copied in the middle of the device's pull or of its own thread's fill.
  session->HoldSound(true);
  pc::detail::StopSoundCardThread();
  pid_t pid = fork();
  if (pid != 0) {
    session->HoldSound(false);
    if (pid > 0) engine_link->unwatched_pid = pid;
    return;
  }
  role = Role::kUnwatched;
  // The display's connection, the sound server's and every other file the screen process
  // holds are its own: closed here, so that they end with it.
  int keep = engine_link->alive_fd;
  close_range(3, static_cast<unsigned>(keep) - 1, 0);
  close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
  LeaveSignalsToScreenProcess();
  live_text = pc::detail::text_sink();
  live_lines = pc::detail::line_source();
  pc::SetTextSink(nullptr);
  pc::SetLineSource(&no_lines);
  pc::SetSoundOutput(nullptr);  // the clock drives the card, on from where the device stood
  ShowGate().SeekTo(SeekPoint{-1, INT32_MAX});
}

class CheckpointSink : public pc::FrameSink {
 public:
  void OnFrame(const pc::Frame& frame) override {
    if (role == Role::kScreen && !unwatched_started && frame.mode == pc::VideoMode::kMode13 &&
        ShowGate().ShowStarted()) {
      StartUnwatched();
    }
    if (role != Role::kUnwatched) return;
    int32_t slot = frame.tick / kCheckpointTicks;
    if (slot > last_slot) {
      last_slot = slot;
      MakeCheckpoint(frame);
      if (role != Role::kUnwatched) return;  // an engine, forked from the checkpoint
    }
    engine_link->unwatched_part = ShowGate().CurrentPart();
    engine_link->unwatched_tick = frame.tick;
  }
};
CheckpointSink checkpoint_sink;

// Whether the unwatched run has left `to` behind.
bool UnwatchedPassed(const SeekPoint& to) {
  return (to.tick < 0 || engine_link->unwatched_tick >= to.tick) &&
         (to.part < 0 || engine_link->unwatched_part >= to.part);
}

// The checkpoint nearest before `to` (-1: none, or none nearer than where the show is when the
// jump is on).
int ChooseCheckpoint(const SeekPoint& to, bool back) {
  int best = -1;
  int count = engine_link->checkpoint_count;
  for (int i = 0; i < count; ++i) {
    const CheckpointSlot& slot = engine_link->checkpoints[i];
    if (slot.pid == 0) continue;
    bool before = (to.tick < 0 || slot.tick < to.tick) && (to.part < 0 || slot.part < to.part);
    if (before && (best < 0 || slot.tick > engine_link->checkpoints[best].tick)) best = i;
  }
  if (best >= 0 && !back &&
      engine_link->checkpoints[best].tick <= ShowGate().CurrentTick() + kNearTicks)
    return -1;
  return best;
}

bool EngineGone() {
  if (engine_link->handover != 0) return false;
  pid_t pid = engine_link->engine_pid;
  return pid > 0 && kill(pid, 0) != 0;
}

// In the screen process: an engine ended the run (a RunEnd, or -1 at once with its line).
void EndFromEngine(int how, int code, const char* why) {
  KillEngines();
  if (how < 0) EndRunAtOnce(code, why);
  // The engine printed the rest of the text and said what it had to.
  ForgetEndText();
  EndRun(static_cast<RunEnd>(how), code, why);
}

void HandOver(const SeekPoint& to, bool back) {
  if (engine_link == nullptr || (role != Role::kScreen && role != Role::kEngine)) return;
  if (role == Role::kScreen && engine_link->unwatched_pid == 0) return;
  int64_t give_up_ns = WallNowNs() + kUnwatchedWaitNs;
  while (!engine_link->unwatched_done && !UnwatchedPassed(to) && WallNowNs() < give_up_ns)
    usleep(500);
  int chosen = ChooseCheckpoint(to, back);
  if (chosen < 0) return;
  engine_link->to = to;
  engine_link->carry = session->Carry();
  engine_link->handover = 1;
  CheckpointSlot* slot = &engine_link->checkpoints[chosen];
  slot->wake = 1;
  FutexWake(&slot->wake);
  if (role == Role::kScreen) session->ServeEngines(engine_link, EndFromEngine, EngineGone);
  _exit(0);
}

}  // namespace

void StartShowEngine(const Options& options, LiveSession* live) {
  // File outputs have threads of their own and must see every frame of one run.
  if (live == nullptr || !options.frames_dir.empty() || !options.trace_path.empty() ||
      !options.wav_path.empty() || !options.record_path.empty() || options.until) {
    return;
  }
  session = live;
  live->SetHandOverHook(HandOver);
  AddStopHook(KillEngines);
  pc::AddFrameSink(&checkpoint_sink);
}

bool OutsideScreenProcess() { return role != Role::kScreen; }

bool RunsAsShowEngine() { return role == Role::kEngine; }

void StopShowEngines() { KillEngines(); }

void EndOutsideScreenProcess(int how, int code, const std::string& why) {
  if (role == Role::kUnwatched) engine_link->unwatched_done = true;
  if (role != Role::kEngine) _exit(0);
  EndInScreenProcess(engine_link, how, code, why.c_str());
}
