// The browser's live display and keyboard: pacing by the page's clock, drawing through the
// page, the music kept in step, the viewer's controls, and the test mode's frame stepping.
#include "web/web_display.h"

#include <emscripten.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/shared/controls.h"
#include "host/shared/overlay.h"
#include "host/shared/seek.h"
#include "host/shared/text_screen.h"
#include "pc/soundcard.h"
#include "pc/text.h"
#include "pc/vga.h"
#include "web/page.h"

namespace {

// One frame of the 70 Hz modes.
constexpr double kFrameMs = 1000.0 * static_cast<double>(pc::kDotsPerFrame) / pc::kDotClockHz;
constexpr double kRefreshMs = 1000.0 / 60;  // one refresh of the display the page is on
constexpr double kOverlayMs = 2000;
// The music needs a moment to start on the audio clock: the frame it starts with is due this
// much later than now, so the first sample is heard with it.
constexpr double kMusicLeadMs = 120;
constexpr int kPausePollMs = 30;
constexpr int kTypingPollMs = 15;
// Test mode runs ahead at full speed and lets the page breathe this often.
constexpr uint64_t kYieldFrames = 64;

WebRestartHook restart_hook = nullptr;
SeekGate* gate = nullptr;

// The frame last taken (test mode) and the picture last shown, in the page's format.
std::vector<uint8_t> frame_pixels(kTextScreenWidth * kTextScreenHeight);
uint8_t frame_dac[pc::kDacBytes];
int frame_width = pc::kMode13Width;
int32_t frame_tick = 0;
std::vector<uint8_t> shown_pixels(kTextScreenWidth * kTextScreenHeight);
uint8_t shown_dac[pc::kDacBytes];
WebDisplay* the_display = nullptr;

bool TestMode() { return PageStepLimit() >= 0; }

// Copies a frame into the host's buffers: the picture, or the text screen drawn.
void TakeFrame(const pc::Frame& frame, uint8_t* pixels, uint8_t* dac, int* width) {
  if (frame.mode == pc::VideoMode::kMode13) {
    std::memcpy(pixels, frame.pixels, pc::kMode13Width * pc::kMode13Height);
    std::memcpy(dac, frame.dac, pc::kDacBytes);
    *width = pc::kMode13Width;
  } else {
    int column = std::min(frame.cursor_column, pc::kTextColumns - 1);
    RenderTextScreen(frame.cells, frame.cursor_row, column, CursorOnAtFrame(frame.number),
               pixels);
    TextScreenDac(dac);
    *width = kTextScreenWidth;
  }
}

}  // namespace

void SetWebRestartHook(WebRestartHook hook) { restart_hook = hook; }
void SetWebGate(SeekGate* new_gate) { gate = new_gate; }

double WebDisplay::DueMs(pc::Picos t) const {
  return origin_ms_ + static_cast<double>(t - origin_ps_) / 1e9;
}

void WebDisplay::TakeBearing(pc::Picos t, double lead_ms) {
  origin_ps_ = t;
  origin_ms_ = PageNowMs() + lead_ms;
  have_bearing_ = true;
}

void WebDisplay::GoLive(const std::string& label) {
  have_bearing_ = false;
  music_on_ = false;
  if (!label.empty()) SetOverlay(label, true);
}

void WebDisplay::StopMusic() {
  if (music_on_) PageMusicStop();
  music_on_ = false;
}

void WebDisplay::SetOverlay(const std::string& text, bool for_a_while) {
  overlay_ = text;
  overlay_until_ms_ = for_a_while ? PageNowMs() + kOverlayMs : 0;
}

// The card plays from the machine clock; the page's worklet plays the same song, told which
// sample frame is heard at which moment of the page's clock.
void WebDisplay::SyncMusic(const pc::Frame& frame, double due_ms) {
  bool playing = pc::SoundCardPlaying() && pc::SoundCardRate() > 0;
  song_frame_ = -1;
  if (!playing) {
    if (music_on_) StopMusic();
    return;
  }
  int rate = pc::SoundCardRate();
  double behind_ps = static_cast<double>(frame.time_ps - pc::SoundCardNextFramePs());
  song_frame_ = static_cast<double>(pc::SoundFramesPlayed()) + behind_ps * rate / 1e12;
  if (!music_on_) {
    PageMusicPlay(rate, pc::SoundCardChannels(), song_frame_, due_ms);
    music_on_ = true;
  }
}

void WebDisplay::Show(const pc::Frame& frame, double due_ms) {
  int width = pc::kMode13Width;
  TakeFrame(frame, shown_pixels.data(), shown_dac, &width);
  int height = width == pc::kMode13Width ? pc::kMode13Height : kTextScreenHeight;
  const uint8_t* pixels = shown_pixels.data();
  const uint8_t* dac = shown_dac;
  static std::vector<uint8_t> composed(kTextScreenWidth * kTextScreenHeight);
  static uint8_t composed_dac[pc::kDacBytes];
  bool overlay = !overlay_.empty() && (overlay_until_ms_ == 0 || PageNowMs() < overlay_until_ms_);
  if (overlay) {
    ComposeOverlay(pixels, dac, width, height, overlay_, width > 320, composed.data(),
                   composed_dac);
    pixels = composed.data();
    dac = composed_dac;
  }
  // A picture the page shows already is not drawn again (the show holds many of them).
  static std::vector<uint8_t> presented;
  static uint8_t presented_dac[pc::kDacBytes];
  size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (presented.size() == count && std::memcmp(presented.data(), pixels, count) == 0 &&
      std::memcmp(presented_dac, dac, sizeof presented_dac) == 0) {
    return;
  }
  presented.assign(pixels, pixels + count);
  std::memcpy(presented_dac, dac, sizeof presented_dac);
  // The page may draw it later (at its display's next refresh): these buffers hold it till then.
  PagePresent(presented.data(), width, height, presented_dac,
              frame.mode != pc::VideoMode::kMode13, static_cast<double>(frame.number), due_ms);
}

void WebDisplay::StepInTestMode(const pc::Frame& frame) {
  double limit = PageStepLimit();
  if (static_cast<double>(frame.number) < limit) {
    if (frame.number - last_yield_frame_ >= kYieldFrames) {
      last_yield_frame_ = frame.number;
      emscripten_sleep(0);
    }
    return;
  }
  TakeFrame(frame, frame_pixels.data(), frame_dac, &frame_width);
  frame_tick = frame.tick;
  Show(frame);
  PageFrameReady(static_cast<double>(frame.number));
  while (PageStepLimit() <= static_cast<double>(frame.number)) emscripten_sleep(2);
  last_yield_frame_ = frame.number;
}

void WebDisplay::OnFrame(const pc::Frame& frame) {
  the_display = this;
  if (TestMode()) {
    StepInTestMode(frame);
    return;
  }
  bool music_due = pc::SoundCardPlaying() && !music_on_;
  if (!have_bearing_) TakeBearing(frame.time_ps, music_due ? kMusicLeadMs : 0);
  double due = DueMs(frame.time_ps);
  SyncMusic(frame, due);
  double now = PageNowMs();
  if (due > now) {
    emscripten_sleep(static_cast<unsigned>(due - now));
    now = PageNowMs();
  }
  // Behind by more than a frame: this one is not shown, the show goes on at its pace.
  if (now - due > kFrameMs) {
    ++skipped_;
  } else {
    Show(frame, due);
    ++shown_;
    last_due_ms_ = due;
    last_song_frame_ = song_frame_;
    if (PageNowMs() - due <= kRefreshMs) ++on_time_;
  }
  if (frame.mode == pc::VideoMode::kMode13) TakeControls(frame);
}

bool WebDisplay::Jump(int control, int32_t tick) {
  if (gate == nullptr) return false;
  ::Jump jump = JumpFor(static_cast<Control>(control), gate->CurrentPart(), tick);
  StopMusic();
  if (jump.back) {
    // The show cannot run backwards: it runs again from its start, at full speed, to the point.
    if (restart_hook != nullptr) restart_hook(SeekPointArgument(jump.to));
    return true;
  }
  gate->SeekTo(jump.to);
  return true;
}

void WebDisplay::TakeControls(const pc::Frame& frame) {
  for (int control = PageTakeControl(); control != 0; control = PageTakeControl()) {
    if (static_cast<Control>(control) == Control::kPause) {
      Pause(frame);
      return;
    }
    if (Jump(control, frame.tick)) return;
  }
}

// Space: the clock and the music stand still until Space again. A jump while paused ends the
// pause there.
void WebDisplay::Pause(const pc::Frame& frame) {
  paused_ = true;
  StopMusic();
  SetOverlay("Paused  " + PointLabel(gate ? gate->CurrentPart() : -1, frame.tick), false);
  Show(frame);
  int control = 0;
  while ((control = PageTakeControl()) == 0) emscripten_sleep(kPausePollMs);
  paused_ = false;
  SetOverlay(PointLabel(gate ? gate->CurrentPart() : -1, frame.tick), true);
  // The frame being shown is due now; the music goes on from the sample that goes with it.
  have_bearing_ = false;
  if (static_cast<Control>(control) != Control::kPause) Jump(control, frame.tick);
}

void WebDisplay::ShowTextNow(const std::string& typed) {
  std::vector<pc::TextCell> cells(pc::TextCells(), pc::TextCells() + pc::kTextRows * pc::kTextColumns);
  int row = pc::CursorRow(), column = pc::CursorColumn();
  for (char c : typed) {
    if (column >= pc::kTextColumns) break;
    cells[static_cast<size_t>(row * pc::kTextColumns + column++)] =
        pc::TextCell{static_cast<uint8_t>(c), pc::TextAttribute()};
  }
  pc::Frame frame{};
  frame.number = static_cast<uint64_t>(PageNowMs() / kFrameMs);  // blink by the page's clock
  frame.mode = pc::VideoMode::kText;
  frame.cells = cells.data();
  frame.cursor_row = row;
  frame.cursor_column = column;
  Show(frame);
}

std::optional<std::string> WebLines::ReadLine() {
  PageTyping(true);
  std::string line;
  display_->ShowTextNow(line);
  for (;;) {
    emscripten_sleep(kTypingPollMs);
    int key = PageTakeKey();
    for (; key >= 0 && key != '\n'; key = PageTakeKey()) {
      if (key == '\b') {
        if (!line.empty()) line.pop_back();
      } else if (key >= 0x20 && key < 0x7F && line.size() < static_cast<size_t>(pc::kInputLineMax)) {
        line += static_cast<char>(key);
      }
    }
    display_->ShowTextNow(line);
    if (key == '\n') break;
  }
  PageTyping(false);
  display_->Rebase();  // the machine clock stood still while the line was typed
  return line;
}

extern "C" {
EMSCRIPTEN_KEEPALIVE const uint8_t* VelmoraFramePixels() { return frame_pixels.data(); }
EMSCRIPTEN_KEEPALIVE const uint8_t* VelmoraFrameDac() { return frame_dac; }
EMSCRIPTEN_KEEPALIVE int VelmoraFrameWidth() { return frame_width; }
EMSCRIPTEN_KEEPALIVE double VelmoraFrameTick() { return frame_tick; }
// 0 frames shown, 1 shown on time, 2 skipped, 3 paused, 4 the part playing, 5 the last tick,
// 6 when the last frame shown was due, 7 the song's sample frame with it.
EMSCRIPTEN_KEEPALIVE double VelmoraStat(int which) {
  switch (which) {
    case 0: return the_display ? the_display->FramesShown() : 0;
    case 1: return the_display ? the_display->FramesOnTime() : 0;
    case 2: return the_display ? the_display->FramesSkipped() : 0;
    case 3: return the_display && the_display->Paused() ? 1 : 0;
    case 4: return gate ? gate->CurrentPart() : -1;
    case 5: return gate ? gate->CurrentTick() : 0;
    case 6: return the_display ? the_display->LastDueMs() : 0;
    case 7: return the_display ? the_display->LastSongFrame() : -1;
    default: return 0;
  }
}
}
