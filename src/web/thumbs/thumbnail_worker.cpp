// The page's seek-bar thumbnails are made by the page's program again, built as a program of its
// own that runs in a Web Worker (web/velmora-thumbnail-worker.js): the same address's settings
// and the lines the dialogue read, headless and silent, as fast as it goes, each thumbnail handed
// to the worker as soon as its frame is drawn; it ends once the last second's is given.
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/shared/card_choice.h"
#include "host/shared/kept_lines.h"
#include "host/shared/options.h"
#include "host/shared/output_gate.h"
#include "host/shared/thumbnail.h"
#include "main/main.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/sinks.h"
#include "pc/soundcard.h"
#include "web/address.h"
#include "web/own_file.h"

// clang-format off
EM_JS(void, JsThumbnail, (int slot, int part, int tick, const uint8_t* rgb, int size), {
  Module.velmora.thumbnail(slot, part, tick, HEAPU8.slice(rgb, rgb + size));
});
EM_JS(void, JsThumbnailSpans, (const int32_t* spans, int count), {
  Module.velmora.spans(HEAP32.slice(spans >> 2, (spans >> 2) + 2 * count));
});
EM_JS(void, JsThumbnailsDone, (int code), { Module.velmora.done(code); });
// clang-format on

namespace {

Options options;
std::unique_ptr<KeptLines> keyboard;

class ThumbnailPoster : public pc::FrameSink {
 public:
  void OnFrame(const pc::Frame& frame) override {
    bool done = taker_.OnFrame(frame, ShowGate().CurrentPart(), [](const ThumbnailRecord& t) {
      JsThumbnail(t.slot, t.part, t.frame_tick, t.rgb, static_cast<int>(kThumbnailBytes));
    });
    if (done) pc::DosExit(0);
  }

 private:
  ThumbnailTaker taker_;
};
ThumbnailPoster poster;

// The show's end, or the last thumbnail given: the worker is told, and ends.
void OnExit(int code) { JsThumbnailsDone(code); }

}  // namespace

// The page's address's settings as the page's program reads them, names and values in turn
// (the lines its dialogue read among them as typed= lines).
int main(int argc, char** argv) {
  std::vector<ThumbnailSpan> spans = ThumbnailSpans();
  std::vector<int32_t> flat;
  for (const ThumbnailSpan& span : spans) flat.insert(flat.end(), {span.from_tick, span.slot});
  JsThumbnailSpans(flat.data(), static_cast<int>(spans.size()));
  if (ParseAddress(std::vector<std::string>(argv + 1, argv + argc), &options) || !WriteOwnFile()) {
    OnExit(1);
    return 1;
  }
  pc::MachineConfig config = MachineFor(options, kExePath);
  keyboard = std::make_unique<KeptLines>(options.typed, nullptr);
  pc::SetLineSource(keyboard.get());
  pc::SetExitHook(OnExit);
  ShowGate().Install(std::nullopt);
  pc::AddFrameSink(&poster);
  pc::InstallSoundCard(ChooseSoundCard(options.sound, nullptr, nullptr));
  pc::PowerOn(config);
  VelmoraMain();
  OnExit(0);
  return 0;
}
