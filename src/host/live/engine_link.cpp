// The shared mapping between the show's engine and the screen process: the calls on the screen,
// the music's ring, and the screen process's side of them.
#include "host/live/engine_link.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "host/live/live_session.h"
#include "host/shared/output_gate.h"

// Gives no result: it ends on a wake, a timeout, a signal, or at once when the word already
// differs, so each caller reads the word again. A timeout of 1500 ms becomes 1 s and 500,000,000
// ns, since the nanosecond part must stay below one second. The futex is not the process-private
// kind, because its word lies in a mapping shared across processes.
void FutexWait(std::atomic<uint32_t>* word, uint32_t value, int timeout_ms) {
  timespec timeout{timeout_ms / 1000, static_cast<long>(timeout_ms % 1000) * 1'000'000};
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT, value, &timeout, nullptr, 0);
}

void FutexWake(std::atomic<uint32_t>* word) {
  // The count is the most waiters to wake, large enough here to mean all of them.
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE, 1 << 30, nullptr, nullptr, 0);
}

// A failed exchange writes the value it found into `free`, so it is set back to 0 before each new
// try; left at 1, the next exchange would match a held lock and count it as taken. The lock spins
// without sleeping and cannot be taken twice by one holder.
void SoundRing::Lock() {
  uint32_t free = 0;
  while (!lock.compare_exchange_weak(free, 1, std::memory_order_acquire)) free = 0;
}

void SoundRing::Unlock() { lock.store(0, std::memory_order_release); }

// Must be called in the screen process, whose pid it records, and before any fork that is to share
// the mapping. On failure nothing is left mapped or open.
EngineLink* MakeEngineLink() {
  void* memory =
      mmap(nullptr, sizeof(EngineLink), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  int alive[2];
  if (pipe2(alive, O_CLOEXEC) != 0) {
    munmap(memory, sizeof(EngineLink));
    return nullptr;
  }
  // Read without waiting: nothing is ever written, so only the end of the pipe is news.
  fcntl(alive[0], F_SETFL, O_NONBLOCK);
  // The mapping arrives zero-filled, so constructing the link in place is what gives the fields
  // their other defaults, such as -1 for the descriptors and 256 for the gain.
  EngineLink* link = new (memory) EngineLink;
  link->screen_pid = getpid();
  link->alive_fd = alive[0];
  link->alive_write_fd = alive[1];
  return link;
}

bool ScreenProcessGone(const EngineLink* link) {
  char byte;
  // End of file reads as 0 only once every copy of the write end is closed; until then the empty
  // pipe gives -1. A process that kept its inherited write end would therefore hold this false for
  // itself and all the others.
  return read(link->alive_fd, &byte, 1) == 0;
}

namespace {

// Copies `text` into the call's text, cut to fit.
void PutText(ScreenCall* call, const std::string& text) {
  // One byte is kept for the terminator, so at most 16383 bytes of text go across.
  size_t n = std::min(text.size(), ScreenCall::kTextBytes - 1);
  std::memcpy(call->text, text.data(), n);
  call->text[n] = '\0';
}

// The engine's screen: every call made in the screen process, one at a time, and waited for.
class RemoteScreen : public Screen {
 public:
  RemoteScreen(EngineLink* link, std::function<void()> while_waiting)
      : link_(link), call_(&link->call), while_waiting_(std::move(while_waiting)) {}

  void OnFrame(const pc::Frame& frame, bool show) override {
    call_->show = show;
    call_->number = frame.number;
    call_->time_ps = frame.time_ps;
    call_->tick = frame.tick;
    call_->mode = frame.mode;
    call_->cursor_row = frame.cursor_row;
    call_->cursor_column = frame.cursor_column;
    // A null plane is not copied: the call keeps the bytes of the last frame that had one, and the
    // screen process passes them on.
    if (frame.pixels != nullptr) std::memcpy(call_->pixels, frame.pixels, sizeof call_->pixels);
    if (frame.dac != nullptr) std::memcpy(call_->dac, frame.dac, sizeof call_->dac);
    if (frame.cells != nullptr) std::memcpy(call_->cells, frame.cells, sizeof call_->cells);
    Ask(ScreenCall::kOnFrame);
  }
  std::vector<Control> TakeControls() override {
    Ask(ScreenCall::kTakeControls);
    // Copied out at once, since the next call reuses the same slot.
    return std::vector<Control>(call_->controls, call_->controls + call_->control_count);
  }
  int32_t TakeSeek() override {
    Ask(ScreenCall::kTakeSeek);
    return call_->seek;
  }
  void WaitControls(int timeout_ms) override {
    call_->arg = timeout_ms;
    Ask(ScreenCall::kWaitControls);
  }
  void SetOverlay(const OverlayLine& line) override {
    PutText(call_, line.text);
    call_->until_ns = line.until_ns;
    call_->overlay_tick = line.progress_tick;
    Ask(ScreenCall::kSetOverlay);
  }
  void SetStatus(const std::string& text) override {
    PutText(call_, text);
    Ask(ScreenCall::kSetStatus);
  }
  void ToggleFullScreen() override { Ask(ScreenCall::kToggleFullScreen); }
  void BeforeText() override { Ask(ScreenCall::kBeforeText); }
  void Close() override { Ask(ScreenCall::kClose); }

 private:
  // The arguments must be in the slot before this is called: the release store of `asked`
  // publishes them. With `asked` at 7, the call becomes number 8 and is done when `answered` reads
  // 8. There is a single slot, so `while_waiting_` must not make a screen call itself.
  void Ask(ScreenCall::Op op) {
    call_->op = op;
    // Counted on from the shared word, not from a counter of this object, so an engine that takes
    // over goes on with the numbering.
    uint32_t asked = call_->asked.load() + 1;
    call_->asked.store(asked, std::memory_order_release);
    FutexWake(&call_->asked);
    for (;;) {
      uint32_t answered = call_->answered.load(std::memory_order_acquire);
      if (answered == asked) return;
      FutexWait(&call_->answered, answered, kWaitingMs);
      if (call_->answered.load(std::memory_order_acquire) == asked) return;
      // Nobody is left to answer. _exit skips the exit handlers and stream buffers inherited
      // through the fork.
      if (ScreenProcessGone(link_)) _exit(0);
      if (while_waiting_) while_waiting_();
    }
  }

  static constexpr int kWaitingMs = 5;
  EngineLink* link_;
  ScreenCall* call_;
  std::function<void()> while_waiting_;
};

}  // namespace

std::unique_ptr<Screen> MakeRemoteScreen(EngineLink* link, std::function<void()> while_waiting) {
  return std::make_unique<RemoteScreen>(link, std::move(while_waiting));
}

// The answer is not waited for: after asking, the process only sleeps, looking every 200 ms
// whether the screen process has gone, and then leaves with `code` itself.
void EndInScreenProcess(EngineLink* link, int how, int code, const char* why) {
  ScreenCall* call = &link->call;
  PutText(call, why);
  call->arg = how;
  call->code = code;
  call->op = ScreenCall::kEnd;
  call->asked.store(call->asked.load() + 1, std::memory_order_release);
  FutexWake(&call->asked);
  // The screen process ends the run and this process with it.
  for (;;) {
    usleep(200'000);
    if (ScreenProcessGone(link)) _exit(code);
  }
}

LiveCarry LiveSession::Carry() const {
  LiveCarry carry;
  carry.state = state_;
  carry.level = level_;
  // The oldest 64 controls fit; with 70 pending, the last six are not carried.
  carry.pending_count = static_cast<int>(std::min<size_t>(pending_.size(), LiveCarry::kMaxPending));
  std::copy_n(pending_.begin(), carry.pending_count, carry.pending);
  carry.pending_seek = pending_seek_;
  return carry;
}

void LiveSession::TakeOver(EngineLink* link, const LiveCarry& carry) {
  // The window or terminal of this copy is the screen process's: never touched, never closed.
  (void)screen_.release();
  screen_ = MakeRemoteScreen(link, [this] {
    if (audio_ && sound_attached_) audio_->FillRing();
  });
  if (audio_) {
    audio_->FeedRing(&link->ring);
    audio_->SetGain256(carry.level.Gain256());
  }
  // Marked unattached so that the next AttachSound connects the card to the ring-fed audio; until
  // then the waiting callback above fills nothing.
  sound_attached_ = false;
  state_ = carry.state;
  level_ = carry.level;
  pending_.assign(carry.pending, carry.pending + carry.pending_count);
  pending_seek_ = carry.pending_seek;
  stepping_ = false;
  stepped_ = false;
  capturing_ = false;
  key_list_shown_ = false;
  overlay_until_ns_ = 0;
  // Said by the screen process's run at its first picture.
  notes_.clear();
  status_second_ = -1;  // the title and the status line are written again
  overlay_at_point_ = true;
}

void LiveSession::HoldSound(bool held) {
  if (audio_) audio_->Hold(held);
}

// Loops without a return of its own; the run is finished through `end`.
void LiveSession::ServeEngines(EngineLink* link, EngineEnd end, bool (*engine_gone)()) {
  if (audio_) audio_->PlayRing(&link->ring);
  uint32_t program_seen = link->ring.program_seq;
  ScreenCall* call = &link->call;
  // Calls counted before this point are taken as served, so only later ones are answered.
  uint32_t served = call->asked.load();
  for (;;) {
    uint32_t asked = call->asked.load(std::memory_order_acquire);
    if (asked == served) {
      FutexWait(&call->asked, asked, 200);
      // `asked` is read again so that a call arriving during the wait is served before the engine
      // is looked for.
      if (call->asked.load() == served && engine_gone()) {
        end(-1, 1, "velmora: the show's engine stopped\n");
      }
      continue;
    }
    served = asked;
    // Looked at before the call is served, so a new rate or channel count has reached the device,
    // and its buffer size is in the ring, by the time the engine gets its answer.
    if (uint32_t program = link->ring.program_seq; program != program_seen && audio_) {
      program_seen = program;
      audio_->OnProgram(link->ring.rate_hz, link->ring.channels);
      audio_->Settle();
      link->ring.buffer_frames = audio_->DeviceBufferFrames();
    }
    switch (call->op) {
      case ScreenCall::kOnFrame: {
        // The frame points straight into the shared slot, which the engine may overwrite as soon
        // as the answer is stored.
        pc::Frame frame{call->number, call->time_ps,    call->tick,
                        call->mode,   call->pixels,     call->dac,
                        call->cells,  call->cursor_row, call->cursor_column};
        screen_->OnFrame(frame, call->show);
        break;
      }
      case ScreenCall::kTakeControls: {
        std::vector<Control> controls = screen_->TakeControls();
        call->control_count =
            static_cast<int>(std::min<size_t>(controls.size(), ScreenCall::kMaxControls));
        std::copy_n(controls.begin(), call->control_count, call->controls);
        break;
      }
      case ScreenCall::kTakeSeek:
        call->seek = screen_->TakeSeek();
        break;
      case ScreenCall::kWaitControls:
        screen_->WaitControls(call->arg);
        break;
      case ScreenCall::kSetOverlay:
        screen_->SetOverlay(OverlayLine{call->text, call->until_ns, call->overlay_tick});
        break;
      case ScreenCall::kSetStatus:
        screen_->SetStatus(call->text);
        break;
      case ScreenCall::kToggleFullScreen:
        screen_->ToggleFullScreen();
        break;
      case ScreenCall::kBeforeText:
        screen_->BeforeText();
        break;
      case ScreenCall::kClose:
        screen_->Close();
        break;
      case ScreenCall::kEnd:
        end(call->arg, call->code, call->text);
        break;
    }
    // Stored after the results are written; the release pairs with the acquire in Ask, so an
    // engine that sees its number also sees them.
    call->answered.store(asked, std::memory_order_release);
    FutexWake(&call->answered);
  }
}
