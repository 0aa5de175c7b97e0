// The browser's live display: paces every frame by the page's clock, draws it on the page (the
// picture, or the text screen with the host's font), keeps the music in step with the pictures,
// and acts on the viewer's controls by the live run's shared policy. In test mode it stops at
// chosen frame numbers instead, so the page can read the frame exactly as the stand-in PC
// showed it.
#pragma once
#include <cstdint>
#include <string>

#include "host/shared/controls.h"
#include "host/shared/overlay.h"
#include "host/shared/pacer.h"
#include "pc/sinks.h"
#include "web/checkpoints.h"

// Thrown from the live frame sink when the viewer quits, to the page's entry, which ends the
// run there (the objects on the way destroyed, as on any return).
struct ViewerQuit {};

class WebDisplay : public pc::FrameSink {
 public:
  // Before the show runs again (a jump back): the entry gives the keyboard the lines read so
  // far again.
  using RunAgainHook = void (*)();
  void SetRunAgainHook(RunAgainHook hook) { run_again_ = hook; }
  // A run that starts at a point (?start=) names it on the overlay when it gets there.
  void SetStartsAtPoint(bool at_point) { overlay_at_point_ = at_point; }

  // Called by the seek gate for every frame of the live show.
  void OnFrame(const pc::Frame& frame) override;
  // The show plays live from now (the start, or a point reached): the next frame takes a new
  // bearing and the music starts with it; after a jump the overlay names the point.
  void GoLive();
  // The machine clock stood still (a keyboard line was read): the next frame takes a bearing.
  void Rebase() { pacer_.Rebase(); }
  // The text screen as the program shows it now, with `typed` echoed at the cursor (while a
  // keyboard line is read and at the end of the run).
  void ShowTextNow(const std::string& typed);
  // Takes the overlay's line away (at the end of the run).
  void EndOverlay();
  // Stops the music (before a jump, at a quit and at the end).
  void StopMusic();
  // A jump landed from a checkpoint: the display as it was carried, the show running ahead to
  // the carried point.
  void Land(const CarriedDisplay& carried);

  // For the page's measurements: frames shown, and those shown within one display refresh of
  // the moment they were due.
  double FramesShown() const { return shown_; }
  double FramesOnTime() const { return on_time_; }
  double FramesSkipped() const { return skipped_; }
  bool Paused() const { return state_ == LiveState::kPaused; }
  // The last frame shown: when it was due on the page's clock, and the song's sample frame
  // that goes with it (-1 without music).
  double LastDueMs() const { return last_due_ms_; }
  double LastSongFrame() const { return last_song_frame_; }

 private:
  void WaitForSound();
  void SyncMusic(const pc::Frame& frame, double due_ms);
  void ShowOverlay();
  bool SeekToTick(int32_t tick);
  void SeekToPart(int part);
  LiveDecision Decide(Control control) const;
  void Show(const pc::Frame& frame, double due_ms = 0);
  void StepInTestMode(const pc::Frame& frame);
  void TakeControls(const pc::Frame& frame);
  // Acts on one control as DecideControl says; false when a jump forward was made.
  bool Apply(Control control, const pc::Frame& frame);
  [[noreturn]] void JumpBack(const SeekPoint& to);
  void JumpForward(const SeekPoint& to);
  CarriedDisplay Carried() const;
  void SetOverlay(const std::string& text, bool for_a_while);

  Pacer pacer_;
  LiveState state_ = LiveState::kPlaying;
  OverlayLine overlay_;
  std::string overlay_shown_;
  int64_t music_lead_ns_ = 0;
  bool overlay_at_point_ = false;
  RunAgainHook run_again_ = nullptr;
  bool music_on_ = false;
  bool jumped_ = false;  // a jump was made: its point's picture is shown as soon as it is there
  uint64_t last_yield_frame_ = 0;
  double shown_ = 0, on_time_ = 0, skipped_ = 0;
  double song_frame_ = -1;
  double last_due_ms_ = 0, last_song_frame_ = -1;
};

// The fields of the page's view of the host (VelmoraStat's argument); the page's names for
// them are written from this list at build time.
enum class WebStat : int {
  kFramesShown,
  kFramesOnTime,
  kFramesSkipped,
  kPaused,         // 1 while paused
  kPart,           // the part playing, -1 before the first
  kTick,           // the show's tick at the last frame
  kLastDueMs,      // when the last frame shown was due on the page's clock
  kLastSongFrame,  // the song's sample frame that goes with it (-1 without music)
  kHeapInUse,      // bytes of the program's heap in use
  kCount,
};

// The frame last taken in test mode, and the page's view of the host (exported to the page).
extern "C" {
const uint8_t* VelmoraFramePixels();
const uint8_t* VelmoraFrameDac();
int VelmoraFrameWidth();
double VelmoraFrameTick();
double VelmoraStat(int which);
}

// The lines typed at the page, as the program's keyboard: the text screen shows the line as it
// is typed (Backspace deletes, Enter ends it, 80 characters at most are kept).
class WebLines : public pc::LineSource {
 public:
  explicit WebLines(WebDisplay* display) : display_(display) {}
  std::optional<std::string> ReadLine() override;

 private:
  WebDisplay* display_;
};
