// The recording front's timeline of the start-up dialogue: a recorded run answers the prompts at
// once, so most of the dialogue's screens come and go within one frame of the machine. The
// recording shows each of them long enough to read, types the typed lines at a typist's pace,
// and puts silence under every frame it adds; the machine's frames, times and samples stay as
// they are, only their places in the recording move on.
#include <algorithm>

#include "host/outputs/recorder.h"
#include "host/shared/text_screen.h"
#include "pc/text.h"

namespace {

bool SameCells(const pc::TextCell* a, const pc::TextCell* b) {
  return std::equal(a, a + pc::kTextColumns * pc::kTextRows, b, [](pc::TextCell x, pc::TextCell y) {
    return x.ch == y.ch && x.attr == y.attr;
  });
}

}  // namespace

// The whole experience holds the dialogue; the graphics alone and a capture made while
// watching do not.
bool Recorder::HoldsDialogue() const {
  return !choice_.graphics_only && !choice_.capture && !dialogue_done_;
}

// A text frame of the machine before the first picture: a new screen first holds the one shown.
void Recorder::DialogueFrame(const pc::Frame& frame) {
  if (shown_frames_ == 0 || frame.cells == nullptr || shown_.cells.empty() ||
      !SameCells(shown_.cells.data(), frame.cells)) {
    HoldShown(kDialogueHoldFrames);
    shown_frames_ = 0;
  }
}

void Recorder::TookDialogueFrame() {
  if (shown_frames_ == 0) shown_ = queue_.back();
  ++shown_frames_;
}

// The text screen as the show has it at this moment, in the colours of the frames shown.
RecordedFrame Recorder::ScreenNow() const {
  RecordedFrame screen = RecordedFrame::TextScreenNow(last_number_ + 1);
  screen.text_rgb = shown_.text_rgb;
  return screen;
}

// A screen that no frame of the machine shows: the one before it is held, and it is shown
// from the next frame the recording holds.
void Recorder::ShowScreen(const RecordedFrame& screen) {
  if (shown_frames_ > 0 && !shown_.cells.empty() &&
      SameCells(screen.cells.data(), shown_.cells.data())) {
    shown_.cursor_row = screen.cursor_row;  // the cursor alone moved: the same screen
    shown_.cursor_column = screen.cursor_column;
    return;
  }
  HoldShown(kDialogueHoldFrames);
  shown_ = screen;
  shown_frames_ = 0;
}

// The screen shown last, held until it has been shown for `frames` frames.
void Recorder::HoldShown(int64_t frames) {
  if (frames_ == 0 || shown_.cells.empty() || shown_frames_ >= frames) return;
  InsertFrames(shown_, frames - shown_frames_);
  shown_frames_ = frames;
}

void Recorder::OnReadBegin() {
  if (!HoldsDialogue() || frames_ == 0 || graphics_frames_ > 0) return;
  ShowScreen(ScreenNow());
  prompt_ = shown_;
  prompt_row_ = pc::CursorRow();
  prompt_column_ = pc::CursorColumn();
}

// The typed line appears a character at a time after its prompt has been read, then the screen
// the show goes on with.
void Recorder::OnReadEnd(const std::string& line) {
  if (!HoldsDialogue() || frames_ == 0 || graphics_frames_ > 0 || prompt_.cells.empty()) return;
  const RecordedFrame typed = ScreenNow();
  const int from = prompt_row_ * pc::kTextColumns + prompt_column_;
  const int to = from + static_cast<int>(line.size());
  // A line that made the screen scroll is shown as the show leaves it.
  if (!line.empty() && to < (pc::kTextRows - 1) * pc::kTextColumns) {
    HoldShown(kDialogueHoldFrames);
    RecordedFrame screen = prompt_;
    for (int at = from; at < to; ++at) {
      screen.cells[at] = typed.cells[at];
      screen.cursor_row = (at + 1) / pc::kTextColumns;
      screen.cursor_column = (at + 1) % pc::kTextColumns;
      InsertFrames(screen, kTypedCharacterFrames);
    }
    shown_ = screen;
    shown_frames_ = kTypedCharacterFrames;
  }
  prompt_ = RecordedFrame{};
  ShowScreen(typed);
}

// The first picture comes: the last screen of the dialogue (as the show leaves it, with
// `screen_now`) is held the longer hold before it.
void Recorder::EndDialogue(bool screen_now) {
  if (frames_ > 0) {
    if (screen_now) ShowScreen(ScreenNow());
    HoldShown(kLastDialogueHoldFrames);
  }
  dialogue_done_ = true;
  if (pc::detail::text_watcher() == this) pc::SetTextWatcher(nullptr);
}

// `count` frames of `screen` after the frames taken, the cursor blinking on; the silence under
// them goes in at the start of the last frame taken, so that its own sound stays beside the
// frame that follows the added ones.
void Recorder::InsertFrames(const RecordedFrame& screen, int64_t count) {
  if (count <= 0) return;
  if (rate_hz_ != 0) {
    const int64_t from = SampleFramesFor(frames_ - 1, rate_hz_);
    const int64_t silence = SampleFramesFor(frames_ - 1 + count, rate_hz_) - from;
    const int64_t at = std::max(from, released_);
    if (placed_ < at) PadSilence(at);
    const auto place = placed_audio_.begin() + static_cast<ptrdiff_t>((at - released_) * channels_);
    placed_audio_.insert(place, static_cast<size_t>(silence * channels_), int16_t{0});
    placed_ += silence;
  }
  for (int64_t k = 0; k < count; ++k) {
    if (!spare_.empty()) {
      queue_.push_back(std::move(spare_.back()));
      spare_.pop_back();
    } else {
      queue_.emplace_back();
    }
    RecordedFrame& frame = queue_.back();
    frame = screen;
    frame.cursor_on = CursorOnAtFrame(static_cast<uint64_t>(frames_));
    ++frames_;
  }
  inserted_frames_ += count;
}

// How far the added frames have moved the machine's moments on in the recording.
pc::Picos Recorder::InsertedPs() const {
  return static_cast<pc::Picos>(static_cast<__int128>(inserted_frames_) * kFrameRateDen *
                                pc::kPicosPerSecond / kFrameRateNum);
}
