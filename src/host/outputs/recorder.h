// The recording front, for --record FILE and the viewer's capture: the whole experience as a
// viewer sees it (the start-up dialogue on the text screen, the show, the closing box held for a
// few seconds) or the graphics frames alone, with the sound card's output as its sound track.
// The front keeps the timeline (which frames the recording holds, sent a second and a half
// behind the show), places the sound by its machine time beside the frames it belongs to, and
// draws the progress line; the encoder of the extension's format (record_encoder.h) makes the
// file. Everything is written under a temporary name and the file asked for appears only when
// it is complete.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include <memory>

#include "host/outputs/output_claim.h"
#include "host/outputs/pending_outputs.h"
#include "host/outputs/record_encoder.h"
#include "host/outputs/record_format.h"
#include "host/outputs/record_picture.h"
#include "host/outputs/temporary.h"
#include "host/shared/start_points.h"
#include "pc/sinks.h"
#include "pc/soundcard.h"
#include "pc/vga.h"

// What a recording holds.
struct RecordChoice {
  bool graphics_only = false;  // the mode-13h frames alone, 320 x 200
  // Where the recording ends (a part's start, or the first graphics frame at a tick), instead of
  // the closing box after the show.
  std::optional<SeekPoint> until;
  // A capture made while watching: no progress lines, and ended by FinishCapture.
  bool capture = false;
};

// Frames of the closing box after the show: five seconds.
inline constexpr int64_t kClosingHoldFrames = 5 * kFrameRateNum / kFrameRateDen;

// The start-up dialogue in a recording that holds the text screens: each screen held at least
// a second, the last one three before the first picture, and the typed lines typed at this pace.
inline constexpr int64_t kDialogueHoldFrames = (kFrameRateNum + kFrameRateDen - 1) / kFrameRateDen;
inline constexpr int64_t kLastDialogueHoldFrames =
    (3 * kFrameRateNum + kFrameRateDen - 1) / kFrameRateDen;
inline constexpr int64_t kTypedCharacterFrames = 6;

class Recorder : public pc::FrameSink,
                 public pc::SoundSink,
                 public pc::TraceSink,
                 public pc::TextSink,
                 public PendingOutput {
 public:
  ~Recorder() override;
  // Claims the file and checks that its encoder can be had; on failure `error` says why and
  // nothing is left behind. The encoder starts once the sound's format is known. Trace events
  // are passed on to `forward` (may be null).
  bool Open(const std::string& path, pc::TraceSink* forward, std::string* error,
            RecordChoice choice = {});
  void OnFrame(const pc::Frame& frame) override;
  void OnSamples(const int16_t* samples, size_t frames, int channels, int rate_hz,
                 pc::Picos time_ps) override;
  void OnTrace(std::string_view event, std::string_view name, pc::Picos time_ps,
               int32_t tick) override;
  // The dialogue's prompts and typed lines, which a recorded run answers at once: the screen
  // at a prompt, and the line typed into it, are shown though no frame of the machine shows
  // them (record_dialogue.cpp).
  void OnReadBegin() override;
  void OnReadEnd(const std::string& line) override;
  // Called at exit with the program's exit code: completes the file under its temporary name
  // (after the closing box, when the show ran to its end) and hands it to the end of the run
  // (AddPendingOutput), or (after a failure, or when the show did not run to its end) removes
  // everything and says why in `error`.
  bool Finish(int exit_code, std::string* error);
  // A capture's end: the file completed and linked under its name, never over a file that has
  // it; false with `error` (and nothing left behind) when it could not be, or holds no frame.
  bool FinishCapture(std::string* error);
  // Renames the file into place; Settle says what was recorded.
  bool Commit(std::string* error) override;
  void Undo() override;
  void Settle() override;
  // Stops the encoder and removes every temporary.
  void Discard() override;
  std::string Describe() const override { return "--record: " + path_; }

 private:
  struct Block {
    pc::Picos time_ps;
    std::vector<int16_t> samples;
  };
  bool Wanted(const pc::Frame& frame);
  void StartEncoder();
  void Pump(bool all);
  void SendFrame(const RecordedFrame& frame);
  void PadSilence(int64_t up_to);
  void ReleaseAudio(int64_t up_to);
  void AddSamples(const int16_t* samples, int64_t frames, pc::Picos time_ps);
  void Fail(const std::string& why);
  void Progress(bool force_line);
  bool CompleteEncoding(bool hold_closing_box, std::string* error);
  // The dialogue's timeline (record_dialogue.cpp): the frames the recording shows beside the
  // machine's, and the silence under them.
  bool HoldsDialogue() const;
  void DialogueFrame(const pc::Frame& frame);
  void TookDialogueFrame();
  void EndDialogue(bool screen_now);
  RecordedFrame ScreenNow() const;
  void ShowScreen(const RecordedFrame& screen);
  void HoldShown(int64_t frames);
  void InsertFrames(const RecordedFrame& screen, int64_t count);
  pc::Picos InsertedPs() const;

  std::string path_;
  RecordChoice choice_;
  RecordFrameSize size_{};
  OutputClaim claim_;
  Temporary out_;  // the finished file, made by this run
  PlacedFile placed_file_;
  std::unique_ptr<RecordEncoder> encoder_;
  bool started_ = false;      // the encoder has been started
  bool finish_done_ = false;  // Finish has run
  bool unfinished_ = false;   // the show ended before its end: nothing was encoded
  pc::TraceSink* forward_ = nullptr;
  bool failed_ = false, ended_ = false;
  bool clipped_ = false;        // ended at the point given as `until`
  bool progress_done_ = false;  // the bar's last line is written and ended
  std::string failure_;
  // Frames taken and not yet sent: they go to the encoder a second behind the show, so that the
  // sound the encoder reads beside them is always there (it may read ahead in either input).
  std::deque<RecordedFrame> queue_;
  std::vector<RecordedFrame> spare_;  // sent frames whose buffers are used again
  int64_t frames_ = 0;                // frames taken into the recording
  int64_t graphics_frames_ = 0;
  uint64_t last_number_ = 0;
  pc::Picos start_ps_ = 0, last_ps_ = 0;
  int32_t tick_ = 0;
  int rate_hz_ = 0, channels_ = 0;
  // The sound track: samples placed by their machine time, released to the encoder no further
  // than the frames sent, so that it never runs past the pictures.
  std::vector<int16_t> placed_audio_;  // sample frames released_ .. placed_
  int64_t placed_ = 0, released_ = 0;
  std::vector<Block> pending_;  // sound that came before the first frame
  std::string part_;
  // The dialogue: the show has set its text screen (the frames before are not its own), the
  // screen shown last and for how many frames, the prompt's screen, the frames put in.
  bool text_screen_set_ = false, dialogue_done_ = false;
  RecordedFrame shown_, prompt_;
  int64_t shown_frames_ = 0, inserted_frames_ = 0;
  int prompt_row_ = 0, prompt_column_ = 0;
  bool progress_tty_ = false;
  int64_t wall_start_ns_ = 0, wall_progress_ns_ = 0;
};
