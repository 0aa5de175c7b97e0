// Writes the page's constants from the host's own: the control numbers the page hands the
// program, the key table's keys and list for the page, the fields of the program's VelmoraStat,
// the labels it makes for the page and the DAC's 8-bit value for each 6-bit one, as a module
// that exports `VelmoraConstants`. Run under node at build time.
#include <cstdio>
#include <string>
#include <string_view>

#include "host/shared/controls.h"
#include "host/shared/start_points.h"
#include "parts/ending.h"
#include "pc/vga.h"
#include "system/tick.h"
#include "web/page_policy.h"
#include "web/web_display.h"

namespace {

// A JavaScript string literal.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

void Entry(const char* name, int value) { std::printf("    %s: %d,\n", name, value); }

const char* ActionName(KeyAction action) {
  switch (action) {
    case KeyAction::kControl:
      return "control";
    case KeyAction::kFullScreen:
      return "fullScreen";
    case KeyAction::kScreenshot:
      return "screenshot";
    case KeyAction::kInterrupt:
      return "interrupt";
  }
  return "";
}

// Every control by its name (ControlName names each one: a control without a name does not
// build).
void Controls() {
  std::printf("  control: Object.freeze({\n");
  for (int c = 1; ControlName(static_cast<Control>(c)) != nullptr; ++c) {
    Entry(ControlName(static_cast<Control>(c)), c);
  }
  std::printf("  }),\n");
}

// The page's keys by the names the page gives the browser's, and the page's key list.
void Keys() {
  std::printf("  keys: Object.freeze({\n");
  for (const KeyBinding& key : KeyBindings()) {
    if ((key.screens & kOnPage) == 0) continue;
    std::printf("    %s: Object.freeze({ action: \"%s\", control: %d, repeats: %s }),\n",
                Quoted(key.name).c_str(), ActionName(key.action), static_cast<int>(key.control),
                key.repeats ? "true" : "false");
  }
  std::printf("  }),\n  keyList: Object.freeze([\n");
  for (const KeyLine& line : KeyLines()) {
    if (*line.page_text == '\0') continue;
    std::printf("    Object.freeze({ keys: %s, text: %s }),\n",
                Quoted(*line.page_keys == '\0' ? line.keys : line.page_keys).c_str(),
                Quoted(line.page_text).c_str());
  }
  std::printf("  ]),\n");
}

}  // namespace

static_assert(static_cast<int>(WebStat::kCount) == 9, "every field of WebStat is named below");
static_assert(static_cast<int>(WebLabel::kCount) == 6, "every label of WebLabel is named below");

int main() {
  std::printf("// Written at build time from the program's headers: do not edit.\n");
  std::printf("export const VelmoraConstants = Object.freeze({\n");
  Controls();
  Keys();
  std::printf("  stat: Object.freeze({\n");
  Entry("framesShown", static_cast<int>(WebStat::kFramesShown));
  Entry("framesOnTime", static_cast<int>(WebStat::kFramesOnTime));
  Entry("framesSkipped", static_cast<int>(WebStat::kFramesSkipped));
  Entry("paused", static_cast<int>(WebStat::kPaused));
  Entry("part", static_cast<int>(WebStat::kPart));
  Entry("tick", static_cast<int>(WebStat::kTick));
  Entry("lastDueMs", static_cast<int>(WebStat::kLastDueMs));
  Entry("lastSongFrame", static_cast<int>(WebStat::kLastSongFrame));
  Entry("heapInUse", static_cast<int>(WebStat::kHeapInUse));
  std::printf("  }),\n  label: Object.freeze({\n");
  Entry("timeOfShow", static_cast<int>(WebLabel::kTimeOfShow));
  Entry("part", static_cast<int>(WebLabel::kPart));
  Entry("seekTip", static_cast<int>(WebLabel::kSeekTip));
  Entry("valueText", static_cast<int>(WebLabel::kValueText));
  Entry("soundLevel", static_cast<int>(WebLabel::kSoundLevel));
  Entry("time", static_cast<int>(WebLabel::kTime));
  std::printf("  }),\n  // The 8-bit value a 6-bit DAC value shows as.\n  dac8: Object.freeze([");
  for (int v = 0; v < 64; ++v) {
    std::printf("%s%d", v == 0 ? "" : ",", pc::DacTo8Bit(static_cast<uint8_t>(v)));
  }
  std::printf("]),\n");
  std::printf("  tickRateHz: %d,\n  lastTick: %d,\n  farewellTick: %d,\n", kTickRateHz,
              kShowLastTick, kFarewellTick);
  std::printf(
      "  // The parts, the seek bar's chapters: title and first tick.\n  parts: Object.freeze([\n");
  for (int i = 0; i < kShowPartCount; ++i) {
    std::printf("    Object.freeze({ title: %s, tick: %d }),\n",
                Quoted(ShowPartAt(i).title).c_str(), kPartStartTicks[i]);
  }
  std::printf("  ]),\n});\n");
  return 0;
}
