// The browser's process entry: reads the page's settings as a command line, gives the program
// its own file (the program bytes as the native build pads them, then the tail), builds the
// stand-in PC with the page's display and keyboard, and runs the show. A jump back runs the
// show again from power-on, at full speed to the point, with the lines typed so far.
#include <emscripten.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/shared/card_choice.h"
#include "host/shared/controls.h"
#include "host/shared/options.h"
#include "host/shared/seek.h"
#include "main/main.h"
#include "main/tail_marker.h"
#include "pc/machine.h"
#include "pc/profile.h"
#include "pc/sinks.h"
#include "pc/soundcard.h"
#include "pc/text.h"
#include "web/page.h"
#include "web/web_display.h"

namespace {

constexpr const char* kExePath = "/velmora.exe";
constexpr const char* kPicturePath = "/picture.bin";
constexpr const char* kModulePath = "/velmora.mod";

// The lines given beforehand first, then the page's; every line read is kept for a restart.
class KeptWebLines : public pc::LineSource {
 public:
  explicit KeptWebLines(pc::LineSource* inner) : inner_(inner) {}
  void Replay(std::vector<std::string> lines) {
    first_ = std::move(lines);
    next_ = 0;
    read_.clear();
  }
  std::optional<std::string> ReadLine() override {
    std::optional<std::string> line =
        next_ < first_.size() ? std::optional<std::string>(first_[next_++]) : inner_->ReadLine();
    read_.push_back(line.value_or(""));
    return line;
  }
  const std::vector<std::string>& LinesRead() const { return read_; }

 private:
  pc::LineSource* inner_;
  std::vector<std::string> first_;
  size_t next_ = 0;
  std::vector<std::string> read_;
};

Options options;
pc::MachineConfig config;
WebDisplay display;
WebLines page_lines(&display);
KeptWebLines keyboard(&page_lines);
std::unique_ptr<SeekGate> gate;
bool overlay_at_point = false;
std::jmp_buf restart_point;
std::string restart_at;

bool ReadAll(const char* path, std::vector<char>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// The program's own file with the layout of the native one: the program bytes padded to the
// tail's offset (no zero byte followed by the marker in them), then the tail.
bool WriteOwnFile() {
  std::vector<char> picture, module;
  if (!ReadAll(kPicturePath, &picture) || !ReadAll(kModulePath, &module)) return false;
  std::vector<char> own = ProgramWithTail({}, picture, module);
  std::ofstream out(kExePath, std::ios::binary | std::ios::trunc);
  out.write(own.data(), static_cast<std::streamsize>(own.size()));
  return static_cast<bool>(out.flush());
}

void OnReached() {
  std::string label;
  if (overlay_at_point) label = PointLabel(gate->CurrentPart(), gate->CurrentTick());
  overlay_at_point = true;
  display.GoLive(label);
}

void OnExit(int code) {
  display.ShowTextNow("");
  display.StopMusic();
  PageEnded(code);
}

void Restart(const std::string& start_at) {
  restart_at = start_at;
  std::longjmp(restart_point, 1);
}

// One run from power-on: a fresh gate in front of the outputs, the point to reach if any.
void RunShow() {
  if (gate) {
    pc::RemoveFrameSink(gate.get());
    pc::RemoveSoundSink(gate.get());
  }
  gate = std::make_unique<SeekGate>();
  gate->SetLiveSink(&display);
  gate->SetReachedHook(OnReached);
  gate->Install(options.start_at);
  SetWebGate(gate.get());
  overlay_at_point = options.start_at.has_value();
  if (!options.start_at) OnReached();
  pc::InstallSoundCard(ChooseSoundCard(options.sound, nullptr, nullptr));
  pc::PowerOn(config);
  VelmoraMain();
}

}  // namespace

int main(int argc, char** argv) {
  if (std::optional<std::string> error = ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr, "velmora: %s\n", error->c_str());
    PageEnded(2);
    return 2;
  }
  if (!WriteOwnFile()) {
    std::fprintf(stderr, "velmora: cannot make the program's own file\n");
    PageEnded(1);
    return 1;
  }
  config.profile = options.machine.empty() ? nullptr : pc::FindProfile(options.machine);
  config.memory_kb = static_cast<size_t>(options.memory_kb);
  config.exe_path = kExePath;
  keyboard.Replay(options.typed);
  pc::SetLineSource(&keyboard);
  pc::SetExitHook(OnExit);
  SetWebRestartHook(Restart);
  if (setjmp(restart_point) != 0) {
    std::string error;
    options.start_at = ParseSeekPoint(restart_at, &error);
    keyboard.Replay(keyboard.LinesRead());
  }
  RunShow();
  return 0;
}
