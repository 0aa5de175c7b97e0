// Machine-internal hooks of the VGA model: devices that keep pace with the frames.
#pragma once

namespace pc {

// Called at the start of every frame, after the frame sinks (the sound card catches up here).
using FrameListener = void (*)();
void AddFrameListener(FrameListener listener);

}  // namespace pc
