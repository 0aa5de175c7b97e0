// The runtime's error stop.
#include "main/runtime.h"

#include <string>

#include "gfx/vga.h"
#include "main/c8253.h"
#include "main/tick.h"
#include "pc/dos.h"
#include "pc/text.h"
#include "pc/vga.h"

namespace {
// Stops the program on a fatal error, first undoing whatever start-up had changed: tick hook,
// timer rate, player and video mode. Each step is tested first, so RunError can be called at any
// stage, and GetMemOrDie sends failed allocations through it.
PlayerShutdown player_shutdown = nullptr;

const char* ErrorName(int code) {
  switch (code) {
    case kErrorFileNotFound: return "file not found";
    case kErrorFileAccessDenied: return "file access denied";
    case kErrorDiskRead: return "disk read error";
    case kErrorHeapOverflow: return "heap overflow";
    default: return "error";
  }
}
}  // namespace

// SoundDialogue registers its procedure only once the module is loaded; until then RunError skips
// the player.
void SetPlayerShutdown(PlayerShutdown shutdown) { player_shutdown = shutdown; }

void RunError(int code, const char* what) {
  if (TickHooked()) {
    TickHook = NoTick;
    UnhookTick();
  }
  if (TimerRateChanged()) RestoreTimerRate();
  if (player_shutdown != nullptr) {
    PlayerShutdown shutdown = player_shutdown;
    // Cleared before the call, so an error raised inside the shutdown cannot run it again.
    player_shutdown = nullptr;
    shutdown();
  }
  if (pc::CurrentVideoMode() != pc::VideoMode::kText) SetTextMode();
  if (pc::CursorColumn() != 0) pc::WriteLine("");
  pc::WriteLine("Runtime error " + std::to_string(code) + ": " + ErrorName(code) + " (" + what +
                ")");
  pc::DosExit(code);
}

void* GetMemOrDie(size_t bytes, const char* what) {
  void* block = pc::DosAlloc(bytes);
  if (block == nullptr) RunError(kErrorHeapOverflow, what);
  return block;
}

void FreeMem(void* block) { pc::DosFree(block); }
