// The page's checkpoints of the show: at a frame every two seconds of the show, while it plays
// and while it runs ahead, the page keeps a copy of the program's memory as it stands there
// (the whole state of the stand-in PC, the show and the player), and a jump lands by putting the
// copy nearest before its point back and running ahead from it, never from power-on. While the
// show runs ahead, the page's main thread is given back between short slices.
#pragma once
#include <cstdint>

#include "host/shared/controls.h"
#include "host/shared/start_points.h"
#include "pc/sinks.h"

// The viewer's side of the live display as it is when a jump lands: a checkpoint's memory holds
// the display as it was then, so these go back in after it as they are now. Plain bytes, which
// the page copies out before it puts the checkpoint back and in again after.
struct CarriedDisplay {
  bool landing = false;    // a landing is under way
  bool unwatched = false;  // for a run nobody watches, which only takes checkpoints
  SeekPoint to;            // where it goes
  LiveState state = LiveState::kPlaying;
  char overlay_text[160] = {};
  char overlay_shown[160] = {};
  int64_t overlay_until_ns = 0;
  int32_t overlay_progress_tick = -1;
  bool overlay_at_point = false;
  double shown = 0, on_time = 0, skipped = 0;
};

// Sees every frame after the seek gate, live or ahead: takes a checkpoint where the page wants
// one and, while the show runs ahead, gives the page's main thread back when the page says.
// A landing resumes the show here, at the checkpoint's frame, and hands the carried display to
// the hook (the display puts itself back and runs ahead to the point); a run nobody watches
// starts here too and only runs ahead.
class CheckpointSink : public pc::FrameSink {
 public:
  using LandHook = void (*)(const CarriedDisplay& carried);
  void SetLandHook(LandHook hook) { land_ = hook; }
  void OnFrame(const pc::Frame& frame) override;

 private:
  LandHook land_ = nullptr;
  double slice_start_ms_ = 0;
};

// A jump to `to` from where the show stands (`from`), landed from the checkpoint nearest before
// the point, if the page has one (a jump on takes it only where it lies well ahead of `from`):
// then the show goes on from that checkpoint with `display` carried, and this call does not
// return. Returns when there is none, having changed nothing.
void LandFromCheckpoint(const SeekPoint& to, const SeekPoint& from, bool back,
                        const CarriedDisplay& display);

// For the page: the carried display's bytes; the top of the program's memory in use; and the
// carried display set for a run nobody watches, which runs ahead to the farewell (its tick
// returned) taking checkpoints.
extern "C" {
CarriedDisplay* VelmoraCarried();
int VelmoraCarriedSize();
double VelmoraMemoryTop();
int VelmoraCarryUnwatched();
}
