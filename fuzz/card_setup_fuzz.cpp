// The card set-up from arbitrary ULTRASND and BLASTER values (the input split at the first zero
// byte) and --sound: the card chosen, installed, and initialised by the player at a rate, then
// closed, with the heap given back.
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "host/process/sound_setup.h"
#include "host/shared/card_choice.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "pc/soundcard.h"
#include "sound/player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // "" (as the environment says) or one of the --sound values.
  constexpr size_t kChoices = std::size(kSoundCardNames) + 1;
  size_t choice = data[0] % kChoices;
  std::string_view sound = choice == 0 ? "" : kSoundCardNames[choice - 1].name;
  uint16_t rate_hz = static_cast<uint16_t>(data[1] << 8 | data[2]);
  std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  size_t zero = text.find('\0');
  std::string ultrasnd = text.substr(0, zero);
  std::string blaster = zero == std::string::npos ? "" : text.substr(zero + 1);
  bool have_ultrasnd = (data[0] & 0x80) != 0;
  pc::SoundCardKind kind =
      ChooseSoundCard(sound, have_ultrasnd ? ultrasnd.c_str() : nullptr, blaster.c_str());
  pc::InstallSoundCard(kind, have_ultrasnd ? ultrasnd : "", blaster);
  pc::PowerOn({.profile = nullptr, .memory_kb = 600, .exe_path = "/nonexistent"});
  InitPlayer();
  uint8_t r = PlayerInit(rate_hz, 0, 1);
  if (r == 0) PlayerClose();
  if (pc::DosHeapFree() != 600 * 1'024) __builtin_trap();
  return 0;
}
