// The browser's live display: paces every frame by the page's clock, draws it on the page (the
// picture, or the text screen with the host's font), keeps the music in step with the pictures,
// and takes the viewer's controls. In test mode it stops at chosen frame numbers instead, so
// the page can read the frame exactly as the stand-in PC showed it.
#pragma once
#include <cstdint>
#include <string>

#include "pc/sinks.h"

class WebDisplay : public pc::FrameSink {
 public:
  // Called by the seek gate for every frame of the live show.
  void OnFrame(const pc::Frame& frame) override;
  // The show plays live from now (the start, or a point reached): the next frame takes a new
  // bearing and the music starts with it; `label` goes on the overlay line when not empty.
  void GoLive(const std::string& label);
  // The machine clock stood still (a keyboard line was read): the next frame takes a bearing.
  void Rebase() { have_bearing_ = false; }
  // The text screen as the program shows it now, with `typed` echoed at the cursor (while a
  // keyboard line is read and at the end of the run).
  void ShowTextNow(const std::string& typed);
  // Stops the music (before a jump or a restart).
  void StopMusic();

  // For the page's measurements: frames shown, and those shown within one display refresh of
  // the moment they were due.
  double FramesShown() const { return shown_; }
  double FramesOnTime() const { return on_time_; }
  double FramesSkipped() const { return skipped_; }
  bool Paused() const { return paused_; }
  // The last frame shown: when it was due on the page's clock, and the song's sample frame
  // that goes with it (-1 without music).
  double LastDueMs() const { return last_due_ms_; }
  double LastSongFrame() const { return last_song_frame_; }

 private:
  double DueMs(pc::Picos t) const;
  void TakeBearing(pc::Picos t, double lead_ms);
  void SyncMusic(const pc::Frame& frame, double due_ms);
  void Show(const pc::Frame& frame, double due_ms = 0);
  void StepInTestMode(const pc::Frame& frame);
  void TakeControls(const pc::Frame& frame);
  void Pause(const pc::Frame& frame);
  // Carries out a jump control; false when there was none to carry out.
  bool Jump(int control, int32_t tick);
  void SetOverlay(const std::string& text, bool for_a_while);

  bool have_bearing_ = false;
  pc::Picos origin_ps_ = 0;
  double origin_ms_ = 0;
  bool music_on_ = false;
  bool paused_ = false;
  std::string overlay_;
  double overlay_until_ms_ = 0;  // 0: until replaced
  uint64_t last_yield_frame_ = 0;
  double shown_ = 0, on_time_ = 0, skipped_ = 0;
  double song_frame_ = -1;
  double last_due_ms_ = 0, last_song_frame_ = -1;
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

// Where the host hands over to a new run (a jump back): set by the entry.
using WebRestartHook = void (*)(const std::string& start_at);
void SetWebRestartHook(WebRestartHook hook);
// The gate of the current run, for the overlay and the jumps: set by the entry for each run.
class SeekGate;
void SetWebGate(SeekGate* gate);
