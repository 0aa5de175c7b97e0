// The whole start-up on an arbitrary executable file: finding the tail, the dialogue at each
// card with the lines typed, loading the module where the tail says, the switch to mode 13h;
// then the shutdown. Every path ends through the show's own exit or returns, with the heap given
// back. The first byte picks the card and the lines; with its high bit set the rest is laid
// behind a zero byte and the marker, so that the mutations reach the picture and the module.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "main/main.h"
#include "main/sound_dialog.h"
#include "main/tail_marker.h"
#include "pc/machine.h"
#include "pc/sinks.h"
#include "pc/soundcard.h"
#include "pc/trace.h"
#include "scratch_file.h"

namespace {

struct ShowExit {
  int code;
};

class TypedLines : public pc::LineSource {
 public:
  explicit TypedLines(std::vector<std::string> lines) : lines_(std::move(lines)) {}
  std::optional<std::string> ReadLine() override {
    if (next_ >= lines_.size()) return std::nullopt;
    return lines_[next_++];
  }

 private:
  std::vector<std::string> lines_;
  size_t next_ = 0;
};

constexpr pc::SoundCardKind kCards[] = {
    pc::SoundCardKind::kSoundBlaster1, pc::SoundCardKind::kSoundBlaster2,
    pc::SoundCardKind::kSoundBlasterPro, pc::SoundCardKind::kUltraSound, pc::SoundCardKind::kNone};
const char* const kLines[] = {"", "22000", "8000", kSilenceConfirmation, "no"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::string& path = FuzzScratchFile("startup");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (data[0] & 0x80) {
    std::fputc(0, f);
    std::fwrite(TailMarker, 1, kTailMarkerBytes, f);
  }
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  pc::InstallSoundCard(kCards[data[0] % 5], "220,1,1,5,5", "A220 I5 D1 T6");
  pc::PowerOn({.profile = nullptr, .memory_kb = 600, .exe_path = path});
  TypedLines lines({kLines[(data[0] >> 3) % 5], kLines[(data[0] >> 5) % 4]});
  pc::SetLineSource(&lines);
  pc::SetExitHook([](int code) { throw ShowExit{code}; });
  try {
    InitModules();
    StartUp();
    CloseDown();
  } catch (const ShowExit& e) {
    if (e.code != 0 && e.code != 2 && e.code != 100 && e.code != 203) __builtin_trap();
  }
  pc::SetExitHook(nullptr);
  pc::SetLineSource(nullptr);
  return 0;
}
