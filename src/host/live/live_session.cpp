// The live run's owner: pacing each frame, the screen, the audio device taking the card's
// music, pausing, and the jumps both ways through the seek gate.
#include "host/live/live_session.h"

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "host/shared/kept_level.h"
#include "host/shared/output_gate.h"
#include "pc/clock.h"
#include "pc/dos.h"
#include "pc/soundcard.h"

namespace {

constexpr int kPausePollMs = 100;

// Where the show is, for the overlay and the jumps: the part playing and the show's time.
LiveWhere Where() {
  const SeekGate& gate = ShowGate();
  return LiveWhere{gate.CurrentPart(), gate.CurrentTick(), gate.CurrentPartStartTick(),
                   gate.PreviousFrameTick()};
}
std::string WhereLabel() { return PointLabel(ShowGate().CurrentPart(), ShowGate().CurrentTick()); }

}  // namespace

// The text sink in front of the text renderer.
class LiveSession::Text : public pc::TextSink {
 public:
  Text(pc::TextSink* inner, LiveSession* session) : inner_(inner), session_(session) {}
  void OnClear() override {
    if (GiveTerminalToText()) inner_->OnClear();
  }
  void OnChar(int row, int column, pc::TextCell cell) override {
    if (GiveTerminalToText()) inner_->OnChar(row, column, cell);
  }
  void OnNewLine() override {
    if (GiveTerminalToText()) inner_->OnNewLine();
  }
  void OnReadBegin() override {
    if (GiveTerminalToText()) inner_->OnReadBegin();
  }
  void OnReadEnd(const std::string& line) override {
    if (!quiet_) inner_->OnReadEnd(line);
    session_->pacer_.Rebase();  // the machine clock stood still while the line was typed
  }
  // While the show runs again to a point, its start-up goes by unprinted (the lines it reads
  // are the ones typed before).
  void SetQuiet(bool quiet) { quiet_ = quiet; }

 private:
  // Text goes to the terminal: the block picture gives it back first. False while quiet.
  bool GiveTerminalToText() {
    if (quiet_) return false;
    session_->screen_->BeforeText();
    if (session_->console_) session_->console_->Release();
    return true;
  }
  pc::TextSink* inner_;
  LiveSession* session_;
  bool quiet_ = false;
};

LiveSession::LiveSession(std::unique_ptr<Screen> screen, bool starts_at_point)
    : screen_(std::move(screen)), level_(LoadKeptLevel()), overlay_at_point_(starts_at_point) {}

LiveSession::~LiveSession() = default;

void LiveSession::SetHooks(RunAgainHook run_again, QuitHook quit) {
  run_again_ = run_again;
  quit_ = quit;
}

pc::TextSink* LiveSession::TextSinkFor(pc::TextSink* inner) {
  text_ = std::make_unique<Text>(inner, this);
  return text_.get();
}

bool LiveSession::OpenAudio(std::string* why) {
  audio_ = std::make_unique<AudioOut>();
  audio_->SetPacer(&pacer_);
  audio_->SetGain256(level_.Gain256());  // the level kept from the run before
  if (audio_->Probe(why)) return true;
  audio_->Close();
  audio_.reset();
  return false;
}

void LiveSession::GoLive() {
  if (text_) text_->SetQuiet(false);

  // The frames from here on are due from now, and the music starts with them. At the start of
  // a run the first frame takes the bearing. The sound device may take a moment to settle
  // first, so the bearing comes after it (the music is lined up from the same moment).
  pacer_.Rebase();
  AttachSound();
  if (ShowGate().ShowStarted()) pacer_.SetBearing(pc::Now(), WallNowNs());
  // A jump made while paused lands paused: the music waits with the picture.
  if (state_ == LiveState::kPaused) PauseSound(true);
  if (overlay_at_point_) ShowWhere();
  overlay_at_point_ = true;
}

void LiveSession::OnFrame(const pc::Frame& frame) {
  if (!notes_.empty() && frame.mode == pc::VideoMode::kMode13) RepeatNotes();
  // The mark of a capture stays over the picture when the line before it has gone.
  if (capturing_ && overlay_until_ns_ != 0 && WallNowNs() >= overlay_until_ns_)
    SetOverlay("", false);
  if (audio_ && sound_attached_ && audio_->FeedsRing()) WaitFillingRing(frame.time_ps);
  bool show = pacer_.WaitForFrame(frame.time_ps);
  // The frame a step shows, named as it comes.
  if (std::exchange(stepping_, false)) ShowWhere();
  screen_->OnFrame(frame, show);
  if (frame.mode != pc::VideoMode::kMode13) return;
  if (console_) console_->Take();
  UpdateStatus();
  GatherControls();
  TakeControls();
}

// An engine keeps the ring filled while it waits for the frame's moment: the device never
// waits for a frame the show takes long to reach.
void LiveSession::WaitFillingRing(pc::Picos frame_ps) {
  constexpr int64_t kFillEveryNs = 5'000'000;
  while (pacer_.HaveBearing()) {
    audio_->FillRing();
    int64_t now = WallNowNs();
    if (pacer_.WallFor(frame_ps) - now <= kFillEveryNs) return;
    SleepUntilWallNs(now + kFillEveryNs);
  }
}

void LiveSession::GatherControls() {
  for (Control control : screen_->TakeControls()) pending_.push_back(control);
  if (int32_t seek = screen_->TakeSeek(); seek >= 0) pending_seek_ = seek;
  if (console_) {
    for (Control control : console_->TakeControls()) pending_.push_back(control);
    if (console_->TakeFullScreen()) screen_->ToggleFullScreen();
  }
}

// The start-up is over: the notes it cleared away go below the dialogue, before the picture
// takes the terminal.
void LiveSession::RepeatNotes() {
  if (isatty(STDERR_FILENO)) {
    std::fflush(stdout);
    for (const std::string& note : notes_) std::fprintf(stderr, "velmora: %s\n", note.c_str());
  }
  notes_.clear();
}

// The window's title (and the terminal's status line under a window): the part and the time,
// with the pause's mark while paused, written again only when one of them changes.
void LiveSession::UpdateStatus() {
  int part = ShowGate().CurrentPart();
  int32_t second = ShowGate().CurrentTick() / kTickRateHz;
  bool paused = state_ == LiveState::kPaused;
  if (part == status_part_ && second == status_second_ && paused == status_paused_) return;
  status_part_ = part;
  status_second_ = second;
  status_paused_ = paused;
  std::string status = (paused ? "Paused  " : "") + StatusLabel(part, ShowGate().CurrentTick());
  screen_->SetStatus(status);
  if (console_) console_->SetStatus(status);
}

// The overlay for where the show is: held while paused, for a while when playing; with the
// sound's level when it is not full, and the progress bar.
void LiveSession::ShowWhere() {
  bool paused = state_ == LiveState::kPaused;
  std::string text = (paused ? "Paused  " : "") + WhereLabel();
  std::string level = SoundLevelLabel(level_);
  if (!level.empty()) text += "  " + level;
  SetOverlay(text, !paused);
  if (status_part_ != -2) UpdateStatus();  // once the pictures have begun
}

// The controls in the order given, but a quit at once, whatever is given before it. Jump keys
// read together land as one jump, which leaves the ones after them waiting for its point; while
// paused (Space) the clock and the music stand still here until a control ends the pause.
void LiveSession::TakeControls() {
  for (;;) {
    if (std::find(pending_.begin(), pending_.end(), Control::kQuit) != pending_.end()) Quit(0);
    while (!pending_.empty()) {
      Control control = pending_.front();
      size_t taken = 0;
      LiveDecision decision = DecideJumps(state_, pending_, Where(), &taken);
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
      if (!Apply(control, decision)) return;
    }
    if (pending_seek_ >= 0 && !SeekToTick(std::exchange(pending_seek_, -1))) return;
    if (state_ != LiveState::kPaused || stepping_) return;
    screen_->WaitControls(kPausePollMs);
    GatherControls();
  }
}

bool LiveSession::Apply(Control control, const LiveDecision& decision) {
  LiveState was = state_;
  state_ = decision.state;
  if (was == LiveState::kPaused && state_ == LiveState::kPlaying) ResumeClock();
  if (was == LiveState::kPlaying && state_ == LiveState::kPaused) PauseSound(true);
  switch (decision.action) {
    case LiveAction::kNone:
    case LiveAction::kResume:
      return true;
    case LiveAction::kPause:
      ShowWhere();
      return true;
    case LiveAction::kSoundLevel:
      level_ = AdjustSoundLevel(level_, control);
      if (audio_) audio_->SetGain256(level_.Gain256());
      KeepLevel(level_);
      ShowWhere();
      return true;
    case LiveAction::kKeyList:
      // The list stays until the key again, or until another line takes its place.
      SetOverlay(key_list_shown_ ? "" : KeyListText(), false);
      key_list_shown_ = !key_list_shown_;
      return true;
    case LiveAction::kCapture:
      if (capturing_) {
        StopCapture("");
      } else {
        StartCapture();
      }
      return true;
    case LiveAction::kStep:
      // The next frame is due now; the music stays where it stood, to be lined up again with
      // the pictures on the resume.
      stepped_ = true;
      stepping_ = true;
      pacer_.SetBearing(pc::Now(), WallNowNs());
      return false;
    case LiveAction::kJumpForward:
      JumpForward(decision.to);
      return false;
    case LiveAction::kJumpBack:
      JumpBack(decision.to);
    case LiveAction::kQuit:
      Quit(0);
  }
  return true;
}

// A jump keeps the state, as the keys' do: paused, the drag shows still pictures.
bool LiveSession::SeekToTick(int32_t tick) {
  std::optional<Jump> jump = JumpToTick(tick, ShowGate().CurrentTick());
  if (!jump) return true;
  if (jump->back) JumpBack(jump->to);
  JumpForward(jump->to);
  return false;
}

// The frame being shown is due now; the music goes on from where it stood, or, after frames
// were stepped, from the sample of the picture shown.
void LiveSession::ResumeClock() {
  pacer_.SetBearing(pc::Now(), WallNowNs());
  ShowWhere();
  if (std::exchange(stepped_, false)) {
    if (audio_ && sound_attached_ && pc::SoundCardPlaying()) audio_->OnStart();
  } else {
    PauseSound(false);
  }
}

void LiveSession::JumpForward(const SeekPoint& to) {
  stepped_ = false;
  StopCapture("stopped at the jump");
  DetachSound();
  if (hand_over_ != nullptr) hand_over_(to, false);
  ShowGate().SeekTo(to);
  overlay_at_point_ = true;
}

// The show cannot run backwards: it runs again from power-on, at full speed and unseen, to the
// point. The start-up's text stays unprinted and its lines are the ones typed before.
void LiveSession::JumpBack(const SeekPoint& to) {
  stepped_ = false;
  StopCapture("stopped at the jump");
  DetachSound();
  if (hand_over_ != nullptr) hand_over_(to, true);
  if (text_) text_->SetQuiet(true);
  if (run_again_ != nullptr) run_again_();
  ShowGate().RunAgainTo(to);
  overlay_at_point_ = true;
  throw ShowRunsAgain{};
}

void LiveSession::Quit(int exit_code) {
  StopCapture("");
  if (quit_ != nullptr) quit_(exit_code);
  // No entry to hand the quit to: the program's own exit ends the run.
  pc::DosExit(exit_code);
}

void LiveSession::SetOverlay(const std::string& text, bool for_a_while) {
  key_list_shown_ = false;
  overlay_until_ns_ = for_a_while ? WallNowNs() + kOverlayNs : 0;
  std::string shown = capturing_ ? (text.empty() ? "REC" : "REC  " + text) : text;
  screen_->SetOverlay(
      OverlayLine{shown, overlay_until_ns_, text.empty() ? -1 : ShowGate().CurrentTick()});
}

// The capture key: the recording starts with the next frame, its path said at once; a mark
// stays in the overlay while it records.
[[gnu::cold]] void LiveSession::StartCapture() {
  std::string path, error;
  if (capture_ == nullptr) return;
  if (!capture_(true, &path, &error)) {
    SayLine(error);
    SetOverlay(error, true);
    return;
  }
  capturing_ = true;
  SetOverlay("Capturing " + path, true);
}

[[gnu::cold]] void LiveSession::StopCapture(const std::string& why) {
  if (!capturing_ || capture_ == nullptr) return;
  capturing_ = false;
  std::string path, error;
  bool written = capture_(false, &path, &error);
  std::string said = written ? "captured " + path + (why.empty() ? "" : " (" + why + ")") : error;
  SayLine(said);
  SetOverlay(written ? "Captured " + path : said, true);
}

void LiveSession::AttachSound() {
  if (!audio_ || sound_attached_) return;
  sound_attached_ = true;
  pc::SetSoundOutput(audio_.get());
  // Programmed and started while the clock drove the card: the device is told now, and one just
  // opened is given the moment it needs to play steadily before the music goes to it.
  if (pc::SoundCardRate() != 0) audio_->OnProgram(pc::SoundCardRate(), pc::SoundCardChannels());
  audio_->Settle();
  if (pc::SoundCardPlaying()) audio_->OnStart();
}

// The device stops and the machine clock drives the card again, on from the last sample the
// device took.
void LiveSession::DetachSound() {
  if (!audio_ || !sound_attached_) return;
  sound_attached_ = false;
  audio_->OnStop();
  pc::SetSoundOutput(nullptr);
}

void LiveSession::PauseSound(bool paused) {
  if (audio_ && sound_attached_) audio_->Pause(paused);
}

void LiveSession::Finish(bool keep_window) {
  StopCapture("");
  if (audio_) {
    pc::SetSoundOutput(nullptr);
    sound_attached_ = false;
    audio_->Close();
  }
  screen_->BeforeText();
  if (console_) console_->Release();
  if (!keep_window) screen_->Close();
}
