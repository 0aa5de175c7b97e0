// The page's questions to the program, answered by the host's shared policy (controls.h).
#include "web/page_policy.h"

#include <emscripten.h>

#include <optional>
#include <string>

#include "host/shared/controls.h"

namespace {

// Shared by VelmoraLabel and VelmoraAfterTheEnd: a call that sets it overwrites the text behind a
// pointer either returned earlier, so the page must copy one before asking for another.
std::string answer;  // the last string handed to the page

// Tenths run 0 to 10 and fit in the four bits below this one, so the mute flag never disturbs
// them: 7 tenths muted is 7 + 16 = 23.
constexpr int kMutedBit = 16;

SoundLevel LevelOf(int level) {
  return SoundLevel{level & (kMutedBit - 1), (level & kMutedBit) != 0};
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE const char* VelmoraLabel(int which, int32_t value) {
  switch (static_cast<WebLabel>(which)) {
    case WebLabel::kTimeOfShow:
      answer = TimeOfShowLabel(value);
      break;
    case WebLabel::kPart:
      answer = PartLabel(value);
      break;
    case WebLabel::kSeekTip:
      answer = ShowTime(value) + "  " + ShowPartAt(PartAtTick(value)).title;
      break;
    case WebLabel::kValueText:
      answer =
          ShowTime(value) + " of " + ShowTime(kShowLastTick) + ", " + PartLabel(PartAtTick(value));
      break;
    case WebLabel::kSoundLevel:
      answer = SoundLevelLabel(LevelOf(value));
      break;
    case WebLabel::kTime:
      answer = ShowTime(value);
      break;
    case WebLabel::kCount:
      answer.clear();
      break;
  }
  return answer.c_str();
}

EMSCRIPTEN_KEEPALIVE int VelmoraPartAt(int32_t tick) { return PartAtTick(tick); }

EMSCRIPTEN_KEEPALIVE const char* VelmoraAfterTheEnd(int control) {
  // An empty string still counts as an answer here; only an empty optional becomes null.
  std::optional<std::string> from = ReplayAfterTheEnd(static_cast<Control>(control));
  if (!from) return nullptr;
  // The local string dies on return, so its text moves to storage that outlives the call.
  answer = *from;
  return answer.c_str();
}

EMSCRIPTEN_KEEPALIVE int VelmoraSoundLevel(int level, int control) {
  SoundLevel after = AdjustSoundLevel(LevelOf(level), static_cast<Control>(control));
  return after.tenths + (after.muted ? kMutedBit : 0);
}

// Dividing by 256.0 keeps the fraction: a Gain256 of 128 gives 0.5.
EMSCRIPTEN_KEEPALIVE double VelmoraSoundGain(int level) { return LevelOf(level).Gain256() / 256.0; }
}
