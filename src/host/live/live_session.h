// The live run: one owner for the pacer, the screen (window or terminal), the audio device and
// the viewer's controls. It sits behind the seek gate as the live frame sink, decides what each
// control does (DecideControl), pauses, and jumps both ways without leaving the process: on
// ahead through the gate, back by running the show again from power-on behind it.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "host/live/audio_out.h"
#include "host/live/console.h"
#include "host/live/engine_link.h"
#include "host/live/screen.h"
#include "host/shared/controls.h"
#include "host/shared/pacer.h"
#include "host/shared/run_again.h"
#include "pc/sinks.h"

class LiveSession : public pc::FrameSink {
 public:
  // Before the show runs again: the entry starts its file outputs afresh and gives the keyboard
  // lines read so far again.
  using RunAgainHook = void (*)();
  // The viewer quit (Esc, q): the entry gives everything back and exits with `exit_code`.
  using QuitHook = void (*)(int exit_code);

  // The capture key: `start` begins a capture (true with its file's absolute path in `path`),
  // else the one being made ends (true with `path` when it was written; false with `error`
  // when it could not be).
  using CaptureHook = bool (*)(bool start, std::string* path, std::string* error);

  LiveSession(std::unique_ptr<Screen> screen, bool starts_at_point);
  ~LiveSession() override;
  void SetHooks(RunAgainHook run_again, QuitHook quit);
  void SetCaptureHook(CaptureHook capture) { capture_ = capture; }
  // A jump through a checkpoint (`back` or on): hands the show to another engine and does not
  // return when it can; returns when the jump is to be made here.
  using HandOverHook = void (*)(const SeekPoint& to, bool back);
  void SetHandOverHook(HandOverHook hand_over) { hand_over_ = hand_over; }

  // Under a window, the terminal it was started from: read for the controls as well while the
  // show plays, with a status line.
  void SetConsole(std::unique_ptr<Console> console) { console_ = std::move(console); }
  // The text sink to install in front of `inner` (the text renderer): it gives the terminal
  // back before text is printed, keeps the text unprinted while the show runs ahead to a
  // point, and takes new bearings after each keyboard line.
  pc::TextSink* TextSinkFor(pc::TextSink* inner);

  // The audio device: probed once at start-up (false with `why` when there is none); then the
  // card's music goes to it whenever the show plays live.
  bool OpenAudio(std::string* why);
  // A note printed before the start-up, which clears a terminal: printed again on standard
  // error (when it is a terminal) at the show's first picture, below the dialogue.
  void RepeatNoteAtStart(const std::string& note) { notes_.push_back(note); }
  // Prints those notes again now (once, on a terminal's standard error): at the first picture,
  // or at the end of a run that ended before it, after its last text.
  void RepeatNotes();

  // The show plays live from now: at the start of a run, or where --start-at or a jump arrived
  // (called by the seek gate). Frames are paced from this moment, the audio device takes the
  // music over, and after a jump the overlay names the part and the time.
  void GoLive();
  // The live frame sink: paces, shows, and acts on the viewer's controls.
  void OnFrame(const pc::Frame& frame) override;
  // The viewer quit (Esc, q): through the entry's quit hook, which does not return.
  [[noreturn]] void Quit(int exit_code);
  // At exit: the audio device closed, the screen given back (a window holding the closing box
  // is left open when `keep_window`).
  void Finish(bool keep_window);

  // The engine's side of a change of engine: what the viewer's state is now (after the jump's
  // own controls were taken).
  LiveCarry Carry() const;
  // In a new engine, forked from a checkpoint that holds the screen process's window or
  // terminal and audio device: the screen becomes the screen process's through `link`, the
  // music goes into its ring, and the viewer's state is `carry`'s.
  void TakeOver(EngineLink* link, const LiveCarry& carry);
  // The audio device's callback held off (around a fork: the card is never left locked).
  void HoldSound(bool held);
  // The screen process: from now on the engines' calls are made on this screen and the device
  // plays `link`'s ring, until an engine ends the run through `end` (a RunEnd, its code and
  // line). `engine_gone` is asked while no call comes. Does not return.
  using EngineEnd = void (*)(int how, int code, const char* why);
  [[noreturn]] void ServeEngines(EngineLink* link, EngineEnd end, bool (*engine_gone)());

 private:
  class Text;
  void TakeControls();
  void GatherControls();
  void WaitFillingRing(pc::Picos frame_ps);
  // Acts on `control` as `decision` has it (a run of jumps as one); false when a jump was made.
  bool Apply(Control control, const LiveDecision& decision);
  // The seek bar's tick: a jump there; false when a jump was made.
  bool SeekToTick(int32_t tick);
  void ResumeClock();
  void JumpForward(const SeekPoint& to);
  [[noreturn]] void JumpBack(const SeekPoint& to);
  void SetOverlay(const std::string& text, bool for_a_while);
  void StartCapture();
  // Ends the capture being made, with `why` after the path when it is not the key.
  void StopCapture(const std::string& why);
  void ShowWhere();
  void UpdateStatus();
  void AttachSound();
  void DetachSound();
  void PauseSound(bool paused);

  std::unique_ptr<Screen> screen_;
  std::unique_ptr<Text> text_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<AudioOut> audio_;
  bool sound_attached_ = false;
  Pacer pacer_;
  LiveState state_ = LiveState::kPlaying;
  SoundLevel level_;
  bool stepping_ = false;  // a frame step: the next frame is shown, then the pause goes on
  bool stepped_ = false;   // frames were stepped during this pause (the music stayed)
  int status_part_ = -2;
  int32_t status_second_ = -1;
  bool status_paused_ = false;
  std::vector<Control> pending_;  // given and not yet acted on
  int32_t pending_seek_ = -1;     // the seek bar's latest tick, not yet acted on
  std::vector<std::string> notes_;
  bool overlay_at_point_;
  RunAgainHook run_again_ = nullptr;
  QuitHook quit_ = nullptr;
  CaptureHook capture_ = nullptr;
  HandOverHook hand_over_ = nullptr;
  bool capturing_ = false;
  bool key_list_shown_ = false;
  int64_t overlay_until_ns_ = 0;  // when the overlay's timed line ends (0: held)
};
