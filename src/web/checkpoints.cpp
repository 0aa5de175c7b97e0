// The checkpoints' side in the program: when the page takes one and when a landing resumes
// from one (the page copies and puts back the memory while the program sleeps, see
// web/velmora-checkpoints.js).
#include "web/checkpoints.h"

#include <emscripten.h>
#include <unistd.h>

#include "host/shared/output_gate.h"
#include "parts/ending.h"
#include "pc/vga.h"
#include "web/page.h"

namespace {

CarriedDisplay carried;

}  // namespace

void CheckpointSink::OnFrame(const pc::Frame& frame) {
  if (PageStepLimit() >= 0) return;  // test mode steps frame by frame
  const SeekGate& gate = ShowGate();
  if (gate.ShowStarted() && frame.mode == pc::VideoMode::kMode13 &&
      PageWantsCheckpoint(frame.tick, gate.CurrentPart())) {
    // The page takes it while the program sleeps; a landing wakes here too.
    PageCheckpointSleep(PageSleep::kCheckpoint);
    if (carried.landing) {
      carried.landing = false;
      slice_start_ms_ = emscripten_get_now();
      if (carried.unwatched) {
        ShowGate().SeekTo(carried.to);
      } else if (land_ != nullptr) {
        land_(carried);
      }
    }
    return;
  }
  if (gate.Seeking() && PageTurnDue(slice_start_ms_, frame.tick)) {
    PageCheckpointSleep(PageSleep::kTurn);
    slice_start_ms_ = emscripten_get_now();
  }
}

void LandFromCheckpoint(const SeekPoint& to, const SeekPoint& from, bool back,
                        const CarriedDisplay& display) {
  int index = PageCheckpointFor(to.part, to.tick, from.part, from.tick, back);
  if (index < 0) return;
  carried = display;
  carried.to = to;
  carried.landing = true;
  PageLandFrom(index);
  PageCheckpointSleep(PageSleep::kLanding);
  // Only when the page could not put the checkpoint back.
  carried.landing = false;
}

extern "C" {
EMSCRIPTEN_KEEPALIVE CarriedDisplay* VelmoraCarried() { return &carried; }
EMSCRIPTEN_KEEPALIVE int VelmoraCarriedSize() { return static_cast<int>(sizeof carried); }
EMSCRIPTEN_KEEPALIVE double VelmoraMemoryTop() {
  return static_cast<double>(reinterpret_cast<uintptr_t>(sbrk(0)));
}
EMSCRIPTEN_KEEPALIVE int VelmoraCarryUnwatched() {
  carried = CarriedDisplay{};
  carried.landing = true;
  carried.unwatched = true;
  carried.to = SeekPoint{-1, kFarewellTick};
  return kFarewellTick;
}
}
