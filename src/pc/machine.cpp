// Power-on: the clock to 0, the timer at the BIOS rate, text mode, an empty heap.
#include "pc/machine.h"

#include "pc/clock.h"
#include "pc/dos_internal.h"
#include "pc/pit.h"
#include "pc/soundcard.h"
#include "pc/text.h"
#include "pc/vga.h"

namespace pc {

void PowerOn(const MachineConfig& config) {
  detail::SetProfile(config.profile != nullptr ? config.profile : &DefaultProfile());
  detail::now_ps = 0;
  detail::ResetPit();
  detail::ResetVga();
  detail::ResetText();
  detail::ResetDos(config.exe_path, config.memory_kb);
  detail::ResetSoundCard();
  detail::Reschedule();
}

}  // namespace pc
