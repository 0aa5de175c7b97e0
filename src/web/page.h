// The page's side of the browser host: what the host asks of the page script (the clock, the
// picture, typing, the music) and what it takes from it (typed keys, the viewer's controls).
// Every call goes to the object `Module.velmora` that the page script sets up.
#pragma once
#include <cstddef>
#include <cstdint>

// The presentation clock in milliseconds: the page's monotonic clock, and once the music plays
// the audio clock (what is heard now), joined without a step.
double PageNowMs();
// Shows an indexed picture (`width` x `height` indexes into the 6-bit DAC `dac`). `text`: the
// 640 x 400 text screen; otherwise the 320 x 200 show picture. `frame` is the frame number,
// `tick` the show's tick at it, `due_ms` the moment on the page's clock it is due (0: at once). The
// buffers stay as they are until the next call.
void PagePresent(const uint8_t* pixels, int width, int height, const uint8_t* dac, bool text,
                 double frame, double tick, double due_ms);
// A keyboard line is read (on a touch screen the page brings up its text field) or not.
void PageTyping(bool on);
// The next key typed at the page: -1 when none is waiting, '\n' Enter, '\b' Backspace, or a
// printable character.
int PageTakeKey();
// The next control (Control's value) from the keyboard or touch, 0 when none.
int PageTakeControl();
// The next tick the seek bar asks for, -1 when none.
int PageTakeSeek();
// The next part whose start a chapter asks for, -1 when none.
int PageTakeSeekPart();
// The line over the picture (page markup, never drawn into it); empty: none.
void PageOverlay(const char* text);

// The music: the module as the player loaded it, its settings, and when it plays.
void PageMusicModule(const uint8_t* bytes, size_t size);
// A setting of the decoder as the player made it: `kind` 't' text, 'i' integer, 'b' boolean.
void PageMusicControl(const char* name, const char* value, char kind);
void PageMusicInterpolation(int filter_length);
// The music is about to play at `rate_hz` (`channels` 1 or 2): the page sets its sound up.
// Then PageMusicLeadMs is polled: -1 while the sound is not ready yet, then how far ahead of
// now the first sample can be heard (0 when there is no sound to wait for).
void PageMusicPrepare(int rate_hz, int channels);
double PageMusicLeadMs();
// Sample frame `frame` of the song at `rate_hz` (`channels` 1 or 2) is to be heard at clock
// time `due_ms`; the page skips ahead when that moment has passed.
void PageMusicPlay(int rate_hz, int channels, double frame, double due_ms);
// The music stops where it is heard (pause, a jump, the song stopped).
void PageMusicStop();

// Test mode: the show stops at every frame whose number reaches this limit until the page
// raises it; a negative limit means the page plays live.
double PageStepLimit();
// Test mode: the frame asked for is in the host's buffers (`FramePixels`, `FrameDac`).
void PageFrameReady(double frame);
// Checkpoints (web/checkpoints.h): whether the page takes one at this frame; the one a jump to
// (`part`, `tick`) from (`from_part`, `from_tick`) lands from, -1 for none; that checkpoint put
// back at the next landing sleep; and whether a run ahead that began its slice at
// `slice_start_ms` (emscripten_get_now), now at `tick`, is to give the page its turn now.
bool PageWantsCheckpoint(int32_t tick, int part);
int PageCheckpointFor(int part, int32_t tick, int from_part, int32_t from_tick, bool back);
void PageLandFrom(int index);
bool PageTurnDue(double slice_start_ms, int32_t tick);
// The sleeps in which the page does what it was asked, then wakes the program: takes the
// checkpoint (at once), has its turn (a task of its own), puts a checkpoint back (which wakes at
// its frame), or, in an idle sleep of `ms` between the live show's frames or a pause's wait
// (which a control ends early), may give a run nobody watches a turn to take checkpoints ahead
// of the show (web/velmora-checkpoints.js).
enum class PageSleep : int { kCheckpoint, kTurn, kLanding, kIdle, kPause };
void PageCheckpointSleep(PageSleep what, int ms = 0);

// The run has ended (the closing box is on the screen) with the program's exit code.
void PageEnded(int code);
