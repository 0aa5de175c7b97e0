// The browser's live display and keyboard: pacing by the page's clock, drawing through the
// page, the music kept in step, the viewer's controls, and the test mode's frame stepping.
#include "web/web_display.h"

#include <emscripten.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/shared/output_gate.h"
#include "host/shared/run_again.h"
#include "host/shared/text_screen.h"
#include "parts/ending.h"
#include "pc/soundcard.h"
#include "pc/text.h"
#include "pc/vga.h"
#include "web/checkpoints.h"
#include "web/page.h"

namespace {

constexpr double kRefreshMs = 1000.0 / 60;  // one refresh of the display the page is on
constexpr int kPausePollMs = 30;
constexpr int kTypingPollMs = 15;
constexpr int kSoundPollMs = 10;
constexpr double kFramePeriodSeconds = static_cast<double>(pc::kFramePeriodNs) / 1e9;
// Test mode runs ahead at full speed and lets the page breathe this often.
constexpr uint64_t kYieldFrames = 64;

// The frame last taken (test mode) and the picture last shown, in the page's format.
std::vector<uint8_t> frame_pixels(kTextScreenWidth* kTextScreenHeight);
uint8_t frame_dac[pc::kDacBytes];
int frame_width = pc::kMode13Width;
int32_t frame_tick = 0;
std::vector<uint8_t> shown_pixels(kTextScreenWidth* kTextScreenHeight);
uint8_t shown_dac[pc::kDacBytes];
// The picture the page shows now (handed over last): one the page shows already is not handed
// over again.
std::vector<uint8_t> presented;
uint8_t presented_dac[pc::kDacBytes];
WebDisplay* the_display = nullptr;

bool TestMode() { return PageStepLimit() >= 0; }

// The page's clock in whole nanoseconds, the unit of the shared pacing and overlay.
int64_t PageNowNs() { return std::llround(PageNowMs() * 1e6); }

LiveWhere Where() {
  const SeekGate& gate = ShowGate();
  return LiveWhere{gate.CurrentPart(), gate.CurrentTick(), gate.CurrentPartStartTick(),
                   gate.PreviousFrameTick()};
}
std::string WhereLabel() { return PointLabel(ShowGate().CurrentPart(), ShowGate().CurrentTick()); }

// Copies a frame into the host's buffers: the picture, or the text screen drawn.
void TakeFrame(const pc::Frame& frame, uint8_t* pixels, uint8_t* dac, int* width) {
  if (frame.mode == pc::VideoMode::kMode13) {
    std::memcpy(pixels, frame.pixels, pc::kMode13Width * pc::kMode13Height);
    std::memcpy(dac, frame.dac, pc::kDacBytes);
    *width = pc::kMode13Width;
  } else {
    int column = std::min(frame.cursor_column, pc::kTextColumns - 1);
    RenderTextScreen(frame.cells, frame.cursor_row, column, CursorOnAtFrame(frame.number), pixels);
    TextScreenDac(dac);
    *width = kTextScreenWidth;
  }
}

}  // namespace

void WebDisplay::GoLive() {
  pacer_.Rebase();
  music_on_ = false;
  if (overlay_at_point_) SetOverlay(WhereLabel(), true);
  overlay_at_point_ = true;
}

void WebDisplay::EndOverlay() {
  overlay_ = OverlayLine{};
  ShowOverlay();
}

void WebDisplay::StopMusic() {
  if (music_on_) PageMusicStop();
  music_on_ = false;
}

void WebDisplay::SetOverlay(const std::string& text, bool for_a_while) {
  overlay_ = OverlayLine{text, for_a_while ? PageNowNs() + kOverlayNs : 0};
}

// The music is to start with this frame: the page's sound is set up first (its worklet may
// still be loading), and the frame is due as far ahead as the sound needs to play its first
// sample with it, so that no sample is skipped.
void WebDisplay::WaitForSound() {
  PageMusicPrepare(pc::SoundCardRate(), pc::SoundCardChannels());
  double lead_ms = PageMusicLeadMs();
  while (lead_ms < 0) {
    emscripten_sleep(kSoundPollMs);
    lead_ms = PageMusicLeadMs();
  }
  pacer_.Rebase();
  music_lead_ns_ = std::llround(lead_ms * 1e6);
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
    // At the song's start the card began between the last frame and this one: its first
    // sample is heard that much before the frame.
    double from = song_frame_;
    if (from < 2.0 * rate * kFramePeriodSeconds) from = 0;
    PageMusicPlay(rate, pc::SoundCardChannels(), from,
                  due_ms - (song_frame_ - from) * 1000.0 / rate);
    music_on_ = true;
  }
}

void WebDisplay::Show(const pc::Frame& frame, double due_ms) {
  int width = pc::kMode13Width;
  TakeFrame(frame, shown_pixels.data(), shown_dac, &width);
  int height = width == pc::kMode13Width ? pc::kMode13Height : kTextScreenHeight;
  const uint8_t* pixels = shown_pixels.data();
  const uint8_t* dac = shown_dac;
  ShowOverlay();
  // A picture the page shows already is not drawn again (the show holds many of them).
  size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  if (presented.size() == count && std::memcmp(presented.data(), pixels, count) == 0 &&
      std::memcmp(presented_dac, dac, sizeof presented_dac) == 0) {
    return;
  }
  presented.assign(pixels, pixels + count);
  std::memcpy(presented_dac, dac, sizeof presented_dac);
  // The page may draw it later (at its display's next refresh): these buffers hold it till then.
  PagePresent(presented.data(), width, height, presented_dac, frame.mode != pc::VideoMode::kMode13,
              static_cast<double>(frame.number), static_cast<double>(frame.tick), due_ms);
}

// The overlay is page markup over the picture: the page is told when its line changes or its
// time is up.
void WebDisplay::ShowOverlay() {
  std::string text = overlay_.Active(PageNowNs()) ? overlay_.text : std::string();
  if (text == overlay_shown_) return;
  overlay_shown_ = text;
  PageOverlay(text.c_str());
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
  // (While paused, frames stepped one at a time come without the music.)
  bool playing = state_ == LiveState::kPlaying;
  if (playing && pc::SoundCardPlaying() && pc::SoundCardRate() > 0 && !music_on_) WaitForSound();
  int64_t now = PageNowNs();
  if (!pacer_.HaveBearing()) {
    pacer_.SetBearing(frame.time_ps, now + music_lead_ns_);
    music_lead_ns_ = 0;
  }
  Pacer::Step step = pacer_.StepFor(frame.time_ps, now);
  double due_ms = static_cast<double>(step.due_ns) / 1e6;
  if (playing) SyncMusic(frame, due_ms);
  // A jump's point is shown at once; it moves on, with its music, from when it is due (the
  // music needs a moment to be heard).
  if (jumped_ && step.due_ns > now) Show(frame);
  jumped_ = false;
  if (step.due_ns > now) {
    PageCheckpointSleep(PageSleep::kIdle, static_cast<int>((step.due_ns - now) / 1'000'000));
    now = PageNowNs();
  }
  // Behind by more than a frame: this one is not shown, the show goes on at its pace.
  if (!Pacer::InTimeToShow(pacer_.LatenessNs(frame.time_ps, now))) {
    ++skipped_;
  } else {
    Show(frame, due_ms);
    ++shown_;
    last_due_ms_ = due_ms;
    last_song_frame_ = song_frame_;
    if (PageNowMs() - due_ms <= kRefreshMs) ++on_time_;
  }
  if (frame.mode == pc::VideoMode::kMode13) TakeControls(frame);
}

// The controls in the order given; while paused the clock and the music stand still here until
// a control ends the pause.
void WebDisplay::TakeControls(const pc::Frame& frame) {
  for (;;) {
    for (int control = PageTakeControl(); control != 0; control = PageTakeControl()) {
      if (!Apply(static_cast<Control>(control), frame)) return;
    }
    for (int tick = PageTakeSeek(); tick >= 0; tick = PageTakeSeek()) {
      if (!SeekToTick(tick)) return;
    }
    for (int part = PageTakeSeekPart(); part >= 0; part = PageTakeSeekPart()) {
      SeekToPart(part);
      return;
    }
    if (state_ != LiveState::kPaused) return;
    PageCheckpointSleep(PageSleep::kPause, kPausePollMs);
  }
}

// The seek bar: a jump to any tick, on or back as the tick lies; never past the farewell.
bool WebDisplay::SeekToTick(int32_t tick) {
  int32_t to = std::min(tick, kFarewellTick);
  if (to == ShowGate().CurrentTick()) return true;
  if (to < ShowGate().CurrentTick()) JumpBack(SeekPoint{-1, to});
  JumpForward(SeekPoint{-1, to});
  return false;
}

// A chapter: the start of a part (two parts may begin at one tick, so a tick cannot name it),
// on or back as it lies; this part's own start lies back.
void WebDisplay::SeekToPart(int part) {
  SeekPoint to{std::clamp(part, 0, kShowPartCount - 1), -1};
  if (to.part <= ShowGate().CurrentPart()) JumpBack(to);
  JumpForward(to);
}

// On the page a jump forward stops at the farewell: the show never ends by a jump, so the
// viewer sees its close and the page keeps its controls.
LiveDecision WebDisplay::Decide(Control control) const {
  LiveDecision decision = DecideControl(state_, control, Where());
  if (decision.action != LiveAction::kJumpForward) return decision;
  // (Every part begins before the farewell; past the last one, a jump goes past the end.)
  if (decision.to.part >= 0 || decision.to.tick <= kFarewellTick) return decision;
  if (ShowGate().CurrentTick() >= kFarewellTick) {
    decision.action = LiveAction::kNone;
  } else {
    decision.to = SeekPoint{-1, kFarewellTick};
  }
  return decision;
}

bool WebDisplay::Apply(Control control, const pc::Frame& frame) {
  LiveState was = state_;
  LiveDecision decision = Decide(control);
  state_ = decision.state;
  if (was == LiveState::kPaused && state_ == LiveState::kPlaying) {
    // The frame being shown is due now; the music goes on from the sample that goes with it.
    SetOverlay(WhereLabel(), true);
    pacer_.Rebase();
  }
  switch (decision.action) {
    case LiveAction::kNone:
    case LiveAction::kResume:
    case LiveAction::kSoundLevel:  // the page sets its own sound's level
    case LiveAction::kCapture:     // the page has no videos folder
    case LiveAction::kKeyList:     // the page shows its own
      return true;
    case LiveAction::kStep:
      // The next frame is due now and is shown; then the pause goes on.
      pacer_.Rebase();
      return false;
    case LiveAction::kPause:
      StopMusic();
      SetOverlay("Paused  " + WhereLabel(), false);
      Show(frame);
      return true;
    case LiveAction::kJumpForward:
      JumpForward(decision.to);
      return false;
    case LiveAction::kJumpBack:
      JumpBack(decision.to);
    case LiveAction::kQuit:
      StopMusic();
      throw ViewerQuit{};
  }
  return true;
}

// The show cannot run backwards: it lands from the checkpoint nearest before the point, or
// where there is none, runs again from power-on, at full speed and unseen, to the point, with
// the lines typed before.
void WebDisplay::JumpBack(const SeekPoint& to) {
  StopMusic();
  jumped_ = true;
  LandFromCheckpoint(to, SeekPoint{ShowGate().CurrentPart(), ShowGate().CurrentTick()}, true,
                     Carried());
  if (run_again_ != nullptr) run_again_();
  ShowGate().RunAgainTo(to);
  throw ShowRunsAgain{};
}

// On: from a checkpoint well ahead of the show, where the page has one; else from here.
void WebDisplay::JumpForward(const SeekPoint& to) {
  StopMusic();
  jumped_ = true;
  LandFromCheckpoint(to, SeekPoint{ShowGate().CurrentPart(), ShowGate().CurrentTick()}, false,
                     Carried());
  ShowGate().SeekTo(to);
}

CarriedDisplay WebDisplay::Carried() const {
  CarriedDisplay carried;
  carried.state = state_;
  overlay_.text.copy(carried.overlay_text, sizeof carried.overlay_text - 1);
  overlay_shown_.copy(carried.overlay_shown, sizeof carried.overlay_shown - 1);
  carried.overlay_until_ns = overlay_.until_ns;
  carried.overlay_progress_tick = overlay_.progress_tick;
  carried.overlay_at_point = overlay_at_point_;
  carried.shown = shown_;
  carried.on_time = on_time_;
  carried.skipped = skipped_;
  return carried;
}

void WebDisplay::Land(const CarriedDisplay& carried) {
  state_ = carried.state;
  overlay_ =
      OverlayLine{carried.overlay_text, carried.overlay_until_ns, carried.overlay_progress_tick};
  overlay_shown_ = carried.overlay_shown;
  overlay_at_point_ = carried.overlay_at_point;
  shown_ = carried.shown;
  on_time_ = carried.on_time;
  skipped_ = carried.skipped;
  // The music was stopped before the jump; the page's canvas holds the picture before it.
  music_on_ = false;
  music_lead_ns_ = 0;
  jumped_ = true;
  presented.clear();
  ShowGate().SeekTo(carried.to);
}

void WebDisplay::ShowTextNow(const std::string& typed) {
  std::vector<pc::TextCell> cells(pc::TextCells(),
                                  pc::TextCells() + pc::kTextRows * pc::kTextColumns);
  int row = pc::CursorRow(), column = pc::CursorColumn();
  for (char c : typed) {
    if (column >= pc::kTextColumns) break;
    cells[static_cast<size_t>(row * pc::kTextColumns + column++)] =
        pc::TextCell{static_cast<uint8_t>(c), pc::TextAttribute()};
  }
  pc::Frame frame{};
  // The cursor blinks by the page's clock.
  frame.number = static_cast<uint64_t>(PageNowNs() / pc::kFramePeriodNs);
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
      } else if (key >= 0x20 && key < 0x7F &&
                 line.size() < static_cast<size_t>(pc::kInputLineMax)) {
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
EMSCRIPTEN_KEEPALIVE double VelmoraStat(int which) {
  const WebDisplay* d = the_display;
  switch (static_cast<WebStat>(which)) {
    case WebStat::kFramesShown:
      return d ? d->FramesShown() : 0;
    case WebStat::kFramesOnTime:
      return d ? d->FramesOnTime() : 0;
    case WebStat::kFramesSkipped:
      return d ? d->FramesSkipped() : 0;
    case WebStat::kPaused:
      return d && d->Paused() ? 1 : 0;
    case WebStat::kPart:
      return ShowGate().CurrentPart();
    case WebStat::kTick:
      return ShowGate().CurrentTick();
    case WebStat::kLastDueMs:
      return d ? d->LastDueMs() : 0;
    case WebStat::kLastSongFrame:
      return d ? d->LastSongFrame() : -1;
    case WebStat::kHeapInUse:
      return static_cast<double>(mallinfo().uordblks);
    case WebStat::kCount:
      break;
  }
  return 0;
}
}
