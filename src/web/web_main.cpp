// The browser's process entry: reads the page's address as the command line, gives the program
// its own file (the program bytes as the native build pads them, then the tail), builds the
// stand-in PC with the page's display and keyboard, and runs the show. A jump lands from the
// page's checkpoint nearest before its point (web/checkpoints.h); a jump back before the first
// runs the show again from power-on, at full speed to the point, with the lines typed so far,
// as the program does.
#include <emscripten.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/shared/card_choice.h"
#include "host/shared/kept_lines.h"
#include "host/shared/options.h"
#include "host/shared/output_gate.h"
#include "host/shared/run_again.h"
#include "main/main.h"
#include "pc/machine.h"
#include "pc/sinks.h"
#include "pc/soundcard.h"
#include "web/address.h"
#include "web/checkpoints.h"
#include "web/own_file.h"
#include "web/page.h"
#include "web/web_display.h"

namespace {

Options options;
WebDisplay display;
CheckpointSink checkpoints;
WebLines page_lines(&display);
std::unique_ptr<KeptLines> keyboard;

void OnReached() { display.GoLive(); }

void OnLanded(const CarriedDisplay& carried) { display.Land(carried); }

void OnExit(int code) {
  display.EndOverlay();
  display.ShowTextNow("");
  display.StopMusic();
  PageEnded(code);
}

// Before the show runs again: the keyboard gives the lines read so far again.
void RunAgain() {
  keyboard = std::make_unique<KeptLines>(keyboard->LinesRead(), &page_lines);
  pc::SetLineSource(keyboard.get());
}

}  // namespace

// The page hands the address's settings over as the command line: names and values in turn.
int main(int argc, char** argv) {
  if (std::optional<std::string> error =
          ParseAddress(std::vector<std::string>(argv + 1, argv + argc), &options)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    PageEnded(2);
    return 2;
  }
  if (!WriteOwnFile()) {
    std::fprintf(stderr, "The program cannot make its own file.\n");
    PageEnded(1);
    return 1;
  }
  pc::MachineConfig config = MachineFor(options, kExePath);
  keyboard = std::make_unique<KeptLines>(options.typed, &page_lines);
  pc::SetLineSource(keyboard.get());
  pc::SetExitHook(OnExit);
  display.SetRunAgainHook(RunAgain);
  display.SetStartsAtPoint(options.start_at.has_value());
  ShowGate().SetLiveSink(&display);
  ShowGate().SetReachedHook(OnReached);
  ShowGate().Install(options.start_at);
  // After the gate: a checkpoint holds the frame as the gate and the display have taken it.
  pc::AddFrameSink(&checkpoints);
  checkpoints.SetLandHook(OnLanded);
  if (!options.start_at) display.GoLive();
  pc::InstallSoundCard(ChooseSoundCard(options.sound, nullptr, nullptr));
  for (;;) {
    try {
      pc::PowerOn(config);
      VelmoraMain();
      return 0;
    } catch (const ShowRunsAgain&) {
      // A jump back: the display has set the gate to the point.
    } catch (const ViewerQuit&) {
      display.EndOverlay();
      PageEnded(0);
      return 0;
    }
  }
}
