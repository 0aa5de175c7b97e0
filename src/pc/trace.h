// A debugging port of the stand-in PC: the show marks points of its timeline (parts entered and
// left, tick procedures installed, player calls) and the machine stamps each with its clock and
// the show's tick count.
#pragma once
#include <cstdint>
#include <string_view>

namespace pc {

// Lets the machine read the show's tick counter for frames and trace lines.
void WatchTickCount(const int32_t* tick_count);
int32_t WatchedTickCount();

void Trace(std::string_view event, std::string_view name);

// Called by a part's frame loop once per frame it draws; benchmarks read the count.
void CountFrameDrawn();
uint64_t FramesDrawn();

}  // namespace pc
