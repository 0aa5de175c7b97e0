// The calls into the page script, through emscripten's inline JavaScript.
#include "web/page.h"

#include <emscripten.h>

// clang-format off
EM_JS(double, JsNowMs, (), { return Module.velmora.nowMs(); });
// `pixels` and `dac` reach the script as plain byte offsets into the program's memory, not as
// copies. `text` crosses as 0 or 1 and becomes a JavaScript boolean again here.
EM_JS(void, JsPresent, (const uint8_t* pixels, int width, int height, const uint8_t* dac, int text, double frame, double tick, double due_ms), {
  Module.velmora.present(pixels, width, height, dac, text != 0, frame, tick, due_ms);
});
EM_JS(void, JsTyping, (int on), { Module.velmora.typing(on != 0); });
EM_JS(int, JsTakeKey, (), { return Module.velmora.takeKey(); });
EM_JS(int, JsTakeControl, (), { return Module.velmora.takeControl(); });
EM_JS(int, JsTakeSeek, (), { return Module.velmora.takeSeek(); });
EM_JS(int, JsTakeSeekPart, (), { return Module.velmora.takeSeekPart(); });
// UTF8ToString builds a JavaScript string from the bytes up to the terminating zero, so the page's
// text does not depend on the caller's buffer after the call.
EM_JS(void, JsOverlay, (const char* text), { Module.velmora.overlay(UTF8ToString(text)); });
EM_JS(void, JsMusicPrepare, (int rate, int channels), { Module.velmora.musicPrepare(rate, channels); });
EM_JS(double, JsMusicLeadMs, (), { return Module.velmora.musicLeadMs(); });
// `slice` copies the bytes out of the program's memory, where `subarray` would give a view: the
// page's module stays whole when the block is reused or the memory grows.
EM_JS(void, JsMusicModule, (const uint8_t* bytes, size_t size), {
  Module.velmora.musicModule(HEAPU8.slice(bytes, bytes + size));
});
// `kind` crosses as its character code and is turned back into a one-letter string: 't' arrives as
// 116 and is handed on as "t".
EM_JS(void, JsMusicControl, (const char* name, const char* value, int kind), {
  Module.velmora.musicControl(UTF8ToString(name), UTF8ToString(value), String.fromCharCode(kind));
});
EM_JS(void, JsMusicInterpolation, (int length), { Module.velmora.musicInterpolation(length); });
EM_JS(void, JsMusicPlay, (int rate, int channels, double frame, double due_ms), {
  Module.velmora.musicPlay(rate, channels, frame, due_ms);
});
EM_JS(void, JsMusicStop, (), { Module.velmora.musicStop(); });
EM_JS(double, JsStepLimit, (), { return Module.velmora.stepLimit(); });
EM_JS(void, JsFrameReady, (double frame), { Module.velmora.frameReady(frame); });
// The script's answer may be any truthy or falsy value; it is reduced to 1 or 0 here, and the
// wrapper compares with 0 to get its bool.
EM_JS(int, JsWantsCheckpoint, (int tick, int part), {
  return Module.velmora.wantsCheckpoint(tick, part) ? 1 : 0;
});
EM_JS(int, JsCheckpointFor, (int part, int tick, int from_part, int from_tick, int back), {
  return Module.velmora.checkpointFor(part, tick, from_part, from_tick, back != 0);
});
EM_JS(void, JsLandFrom, (int index), { Module.velmora.landFrom(index); });
// Sleeps as emscripten_sleep does (an import that unwinds: web/CMakeLists.txt names it), woken
// when the page has done what it was asked.
EM_JS(void, JsCheckpointSleep, (int what, int ms), {
  Asyncify.handleSleep((wakeUp) => Module.velmora.checkpointSleep(what, wakeUp, ms));
});
EM_JS(int, JsTurnDue, (double slice_start_ms, int tick), {
  return Module.velmora.turnDue(slice_start_ms, tick) ? 1 : 0;
});
EM_JS(void, JsEnded, (int code), { Module.velmora.ended(code); });
// clang-format on

double PageNowMs() { return JsNowMs(); }
void PagePresent(const uint8_t* pixels, int width, int height, const uint8_t* dac, bool text,
                 double frame, double tick, double due_ms) {
  JsPresent(pixels, width, height, dac, text ? 1 : 0, frame, tick, due_ms);
}
void PageTyping(bool on) { JsTyping(on ? 1 : 0); }
int PageTakeKey() { return JsTakeKey(); }
int PageTakeControl() { return JsTakeControl(); }
int PageTakeSeek() { return JsTakeSeek(); }
int PageTakeSeekPart() { return JsTakeSeekPart(); }
void PageOverlay(const char* text) { JsOverlay(text); }
void PageMusicPrepare(int rate_hz, int channels) { JsMusicPrepare(rate_hz, channels); }
double PageMusicLeadMs() { return JsMusicLeadMs(); }
void PageMusicModule(const uint8_t* bytes, size_t size) { JsMusicModule(bytes, size); }
void PageMusicControl(const char* name, const char* value, char kind) {
  JsMusicControl(name, value, kind);
}
void PageMusicInterpolation(int filter_length) { JsMusicInterpolation(filter_length); }
void PageMusicPlay(int rate_hz, int channels, double frame, double due_ms) {
  JsMusicPlay(rate_hz, channels, frame, due_ms);
}
void PageMusicStop() { JsMusicStop(); }
double PageStepLimit() { return JsStepLimit(); }
void PageFrameReady(double frame) { JsFrameReady(frame); }
bool PageWantsCheckpoint(int32_t tick, int part) { return JsWantsCheckpoint(tick, part) != 0; }
int PageCheckpointFor(int part, int32_t tick, int from_part, int32_t from_tick, bool back) {
  return JsCheckpointFor(part, tick, from_part, from_tick, back ? 1 : 0);
}
// Names the checkpoint and returns at once; LandFromCheckpoint follows it with the kLanding sleep,
// in which the memory is put back. The order matters, since that sleep carries no index.
void PageLandFrom(int index) { JsLandFrom(index); }
bool PageTurnDue(double slice_start_ms, int32_t tick) {
  return JsTurnDue(slice_start_ms, tick) != 0;
}
// The script receives the enum's bare number (kCheckpoint 0, kTurn 1, kLanding 2, kIdle 3, kPause
// 4), so reordering PageSleep changes what the page is asked to do. Asyncify unwinds the C++ stack
// here and rewinds it when the script calls `wakeUp`, so to the caller this is an ordinary
// blocking call. After a landing the memory is the checkpoint's, and control comes out of the
// sleep that took it, in CheckpointSink::OnFrame.
void PageCheckpointSleep(PageSleep what, int ms) { JsCheckpointSleep(static_cast<int>(what), ms); }
void PageEnded(int code) { JsEnded(code); }
