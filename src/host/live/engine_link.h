// The live run split in two processes: the show's engine (the stand-in PC running the show, a
// process with no threads, forked from a checkpoint) and the screen process (the window or the
// terminal, and the audio device, which cannot cross a fork). The engine shows each frame and
// puts its music into a ring; the screen process draws, plays the ring and hands the viewer's
// controls back. Everything between them lives in one shared mapping, made before the first
// fork and inherited by every engine.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "host/live/screen.h"
#include "host/shared/controls.h"
#include "host/shared/overlay.h"
#include "host/shared/start_points.h"
#include "pc/sinks.h"

// Waits while `*word` is `value`, at most `timeout_ms`; across processes.
void FutexWait(std::atomic<uint32_t>* word, uint32_t value, int timeout_ms);
void FutexWake(std::atomic<uint32_t>* word);

// The engine's music on its way to the screen process's audio device: sample frames in a ring,
// numbered from the first, the engine writing ahead of what the device has read; and the
// engine's word on when the frame at a number is to be heard.
struct SoundRing {
  static constexpr int64_t kFrames = int64_t{1} << 17;  // three seconds at 44,100 Hz
  std::atomic<uint32_t> lock{0};                        // a spin lock over the engine's word
  // The engine's word, under the lock: whether the device plays the ring, and the last anchor
  // (frame `anchor_pos` heard at `anchor_wall_ns`, or the next frame read heard as it comes).
  bool pulling = false;
  uint32_t anchor_seq = 0;
  bool anchor_at_next_pull = false;
  int64_t anchor_pos = 0;
  int64_t anchor_wall_ns = 0;
  // The rate and channels the card is programmed to (the screen process opens the device so).
  std::atomic<uint32_t> program_seq{0};
  std::atomic<int> rate_hz{0};
  std::atomic<int> channels{2};
  std::atomic<int> buffer_frames{1024};  // the device's buffer, told by the screen process
  std::atomic<int> gain256{256};
  std::atomic<int64_t> write_pos{0};
  std::atomic<int64_t> read_pos{0};
  int16_t samples[kFrames * 2];

  void Lock();
  void Unlock();
  int16_t* At(int64_t pos) { return samples + (pos & (kFrames - 1)) * 2; }
};

// What the live session carries across a change of engine: the viewer's state and the controls
// given and not yet acted on.
struct LiveCarry {
  static constexpr int kMaxPending = 64;
  LiveState state = LiveState::kPlaying;
  SoundLevel level;
  int pending_count = 0;
  Control pending[kMaxPending];
  int32_t pending_seek = -1;
};

// One call of the engine to the screen process's Screen (or its end), and its answer.
struct ScreenCall {
  enum Op : int {
    kOnFrame,
    kTakeControls,
    kTakeSeek,
    kWaitControls,
    kSetOverlay,
    kSetStatus,
    kToggleFullScreen,
    kBeforeText,
    kClose,
    kEnd,
  };
  static constexpr int kMaxControls = 256;
  static constexpr size_t kTextBytes = 16384;
  std::atomic<uint32_t> asked{0};
  std::atomic<uint32_t> answered{0};
  Op op = kOnFrame;
  int arg = 0;
  int code = 0;
  // kOnFrame
  bool show = false;
  uint64_t number = 0;
  int64_t time_ps = 0;
  int32_t tick = 0;
  pc::VideoMode mode = pc::VideoMode::kText;
  int cursor_row = 0, cursor_column = 0;
  uint8_t pixels[320 * 200];
  uint8_t dac[256 * 3];
  pc::TextCell cells[80 * 25];
  // kSetOverlay, kSetStatus, kEnd's reason
  int64_t until_ns = 0;
  int32_t overlay_tick = -1;
  char text[kTextBytes];
  // the answers
  int control_count = 0;
  Control controls[kMaxControls];
  int32_t seek = -1;
};

// A checkpoint: a frozen copy of the show made at a frame by the unwatched run, waiting to be
// woken to fork a new engine.
struct CheckpointSlot {
  std::atomic<pid_t> pid{0};
  int32_t tick = 0;  // the frame's tick (the checkpoint comes after the frame was passed on)
  int part = -1;     // the part playing at that frame
  std::atomic<uint32_t> wake{0};
};

struct EngineLink {
  static constexpr int kMaxCheckpoints = 256;
  pid_t screen_pid = 0;
  int alive_fd = -1;  // the read end of a pipe only the screen process writes: EOF when it is gone
  int alive_write_fd = -1;  // closed in every other process at once
  std::atomic<pid_t> engine_pid{0};
  std::atomic<uint32_t> handover{0};  // a checkpoint was woken and its engine has not begun
  std::atomic<pid_t> unwatched_pid{0};
  std::atomic<bool> unwatched_done{false};
  std::atomic<int32_t> unwatched_tick{-1};  // how far the unwatched run has come
  std::atomic<int> unwatched_part{-1};
  std::atomic<int> checkpoint_count{0};
  CheckpointSlot checkpoints[kMaxCheckpoints];
  // The jump a woken checkpoint's engine runs ahead to, and what it carries on.
  SeekPoint to;
  LiveCarry carry;
  ScreenCall call;
  SoundRing ring;
};

// Makes the shared mapping (null when it cannot be had) with the pipe that tells the other
// processes the screen process is gone.
EngineLink* MakeEngineLink();
// Whether the screen process is gone (from any other process).
bool ScreenProcessGone(const EngineLink* link);

// The engine's screen: each call made by the screen process on the real screen, waited for;
// `while_waiting` is called every few milliseconds meanwhile (the music's ring is kept filled
// while the screen process is held up, by a terminal that takes its bytes slowly).
std::unique_ptr<Screen> MakeRemoteScreen(EngineLink* link, std::function<void()> while_waiting);
// From the engine: the run ends as `how` (a RunEnd) with `code`; the screen process ends it.
// Does not return.
[[noreturn]] void EndInScreenProcess(EngineLink* link, int how, int code, const char* why);
