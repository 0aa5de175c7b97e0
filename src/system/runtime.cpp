// The runtime's error stop.
#include "system/runtime.h"

#include <cstdint>
#include <string>

#include "pc/dos.h"
#include "pc/text.h"
#include "pc/vga.h"
#include "system/c8253.h"
#include "system/tick.h"

namespace {
PlayerShutdown player_shutdown = nullptr;

const char* ErrorName(int code) {
  switch (code) {
    case kErrorFileNotFound:
      return "file not found";
    case kErrorFileAccessDenied:
      return "file access denied";
    case kErrorDiskRead:
      return "disk read error";
    case kErrorHeapOverflow:
      return "heap overflow";
    default:
      return "error";
  }
}
}  // namespace

void SetPlayerShutdown(PlayerShutdown shutdown) { player_shutdown = shutdown; }

void InitRuntime() { player_shutdown = nullptr; }

void RunError(int code, const char* what) {
  if (TickHooked()) {
    // A tick that still arrives before the vector is back then only counts and no longer runs a
    // part's procedure.
    TickHook = NoTick;
    UnhookTick();
  }
  if (TimerRateChanged()) RestoreTimerRate();
  if (player_shutdown != nullptr) {
    PlayerShutdown shutdown = player_shutdown;
    // The slot is emptied before the call, so an error stop raised inside the shutdown does not
    // call it a second time.
    player_shutdown = nullptr;
    shutdown();
  }
  if (pc::CurrentVideoMode() != pc::VideoMode::kText) pc::BiosSetVideoMode(pc::VideoMode::kText);
  if (pc::CursorColumn() != 0) pc::WriteLine("");
  pc::WriteLine("Runtime error " + std::to_string(code) + ": " + ErrorName(code) + " (" + what +
                ")");
  pc::DosExit(code);
}

void* GetMemOrDie(size_t bytes, const char* what) {
  void* block = pc::DosAlloc(bytes);
  // RunError does not return, so callers get a usable block and need no null test of their own.
  if (block == nullptr) RunError(kErrorHeapOverflow, what);
  return block;
}

void FreeMem(void* block) { pc::DosFree(block); }

int32_t ParseNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i < text.size() && text[i] == '$') {
    ++i;
    if (i == text.size()) return 0;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
      char c = text[i];
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return 0;
      }
      value = value * 16 + static_cast<uint64_t>(digit);
      // Testing after each digit keeps the value within 32 bits, so the next multiplication by 16
      // cannot overflow; leading zeros do no harm.
      if (value > 0xFFFFFFFFu) return 0;
    }
    uint32_t bits = static_cast<uint32_t>(value);
    // Hex digits are taken as a 32-bit pattern: $FFFFFFFF gives -1, and -$1 is negated in unsigned
    // arithmetic to the same pattern.
    if (negative) bits = 0u - bits;
    return static_cast<int32_t>(bits);
  }
  if (i == text.size()) return 0;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    // Blanks are accepted only in front: "12 " gives 0, not 12.
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    // 2147483648 may pass here because with a minus sign it is the lowest int32_t; without one,
    // the range test after the loop turns it into 0.
    if (value > int64_t{2147483648}) return 0;
  }
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  return static_cast<int32_t>(value);
}
