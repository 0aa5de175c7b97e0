// Main: module initialisation order, StartUp, running the sequence and the shutdown.
#include "main/main.h"

#include <cstring>

#include "gfx/random.h"
#include "gfx/velmhigh.h"
#include "gfx/vga.h"
#include "main/findtail.h"
#include "main/sequence.h"
#include "main/sound_dialog.h"
#include "main/tail_marker.h"
#include "parts/biglogo.h"
#include "parts/boing.h"
#include "parts/credits.h"
#include "parts/dots3d.h"
#include "parts/ending.h"
#include "parts/gouraud.h"
#include "parts/ifs.h"
#include "parts/plasma.h"
#include "pc/dos.h"
#include "pc/text.h"
#include "pc/trace.h"
#include "sound/player.h"
#include "system/c8253.h"
#include "system/runtime.h"
#include "system/show_data.h"
#include "system/tick.h"

namespace {

// Runs the whole program from start to exit. VelmoraMain initialises the modules, lets StartUp
// prepare memory, file offsets, sound, timer and screen, then runs the ShowParts table in order
// and closes down. SilentMode, settled during StartUp's dialogue, decides whether the player is
// started and later stopped.
constexpr int kParticlePoolBytes = kParticleCount * kParticleBytes;

void WriteTitleBar() {
  pc::SetTextAttribute(0x1F);
  pc::WriteText("                       ");
  pc::WriteText("VElmora I [");
  pc::WriteText(kProgramVersion);
  pc::WriteText("] Initializing");
  pc::WriteText("                       ");
}

}  // namespace

void StartUp() {
  SilentMode = false;
  ParticlePool = static_cast<uint8_t*>(GetMemOrDie(kParticlePoolBytes, "the particle pool"));
  std::memset(ParticlePool, 0, kParticlePoolBytes);

  WaitRetraceStart();
  SetDacColor(0, 63, 63, 63);
  WaitRetraceEnd();
  WaitRetraceStart();

  SetTextMode();
  SetDacColor(1, 8, 20, 42);
  SetDacColor(0, 0, 0, 16);
  WriteTitleBar();
  pc::SetTextAttribute(0x07);

  pc::WriteLine("Searching for Majic Marker..");
  int32_t found = FindTail();
  // A real match is never 0, since the offset returned lies at least 14 bytes into the file.
  if (found == 0) {
    pc::WriteLine("Marker not found!");
    pc::WriteLine("The EXE file has been tampered with!");
    pc::DosExit(0);
  }
  DataOffset = found;
  // The picture begins at the found offset and the music right behind it: with the zero byte at
  // 768,000, found is 768,014 and MusicOffset 790,482.
  MusicOffset = found + kTailPictureBytes;
  pc::WriteLine("Marker found!");

  // Needs MusicOffset already set, because it loads the module from there; it may also set
  // SilentMode, which is tested below.
  SoundDialogue();

  pc::WriteLine("Initializing high-resolution timer");
  SetTimerRate(kTickRateHz);
  // The slot is filled before HookTick, so the first interrupt already finds a procedure to call.
  SetTickHook(NoTick, "NoTick");
  pc::WriteLine("Initializing timer interrupt handler");
  HookTick();
  pc::WriteLine("Playing tune - ready to start.");
  if (!SilentMode) PlayerStart(0, 0);
  // Drops the ticks counted since HookTick, so the show's time starts here.
  TickCount = 0;
  pc::Trace("reset", "TickCount");

  SetUpPartScreen();
}

void SetUpPartScreen() {
  SetMode13();
  BuildRowOffset();
  PutPixel = PutPixelLinear;
}

void InitModules() {
  InitRuntime();
  InitShowData();
  InitVga();
  InitTick();
  InitC8253();
  InitRandom();
  InitPlayer();
  InitSoundDialogue();
  InitVelmhigh();
  // The parts in the order they play; the closing text last.
  InitBiglogo();
  InitDots3d();
  InitGouraud();
  InitPlasma();
  InitIfs();
  InitBoing();
  InitCredits();
  InitEnding();
}

void CloseDown() {
  UnhookTick();
  RestoreTimerRate();
  if (!SilentMode) {
    PlayerStop();
    PlayerClose();
  }
  SetTextMode();
  pc::WriteLine("           *****************************************");
  pc::WriteLine("           *   VELMORA  -  A TARNWICK PRODUCTION   *");
  pc::WriteLine("           *    CODE VOK  -  GFX AND MUSIC RENK    *");
  pc::WriteLine("           *****************************************");
  pc::WriteLine("");
  pc::WriteLine("Btw, set your system clock..");
}

void VelmoraMain() {
  InitModules();
  StartUp();

  for (const ShowPart& part : ShowParts) RunShowPart(part);

  // A part may return with its own tick procedure still installed; this detaches it before the
  // screen changes.
  SetTickHook(NoTick, "NoTick");
  SetTextMode();
  CloseDown();
  pc::DosExit(0);
}
