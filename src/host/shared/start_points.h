// The points of the show: its parts as the trace names them, and a point given to --start-at
// (or reached by a jump), a part's start or a tick.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "main/sequence.h"
#include "parts/ending.h"
#include "system/tick.h"

// The steps of the show's sequence (ShowParts), by index 0..kShowPartCount - 1, clamped.
const ShowPart& ShowPartAt(int index);
// The part that a trace event begins, or -1.
int ShowPartOfEvent(std::string_view event, std::string_view name);

// TickCount when the closing text comes up: no point of the show lies past it.
inline constexpr int32_t kShowLastTick = kEndingEnd;

// A point of the show: the start of a part (index 0..13), or the moment TickCount reaches a
// tick (counted from the reset at the end of the start-up, so only once the show runs).
struct SeekPoint {
  int part = -1;
  int32_t tick = -1;
  bool operator==(const SeekPoint&) const = default;
};

// --start-at's value: a part by name ("RunPlasma", "plasma", "biglogo3", "cube", ...) or by its
// title as the overlay gives it ("Gouraud cube", "Closing text", any case), by number
// 1..kShowPartCount, a time of the show ("1:30", "90s"), or a tick up to kShowLastTick written
// "tick:4000". On an error, nothing and `error` says why, naming the forms.
std::optional<SeekPoint> ParseSeekPoint(std::string_view text, std::string* error);
// The same point as --start-at's value.
std::string SeekPointArgument(const SeekPoint& point);
