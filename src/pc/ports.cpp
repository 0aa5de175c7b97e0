// Port dispatch; the port map is in ports.h.
#include "pc/ports.h"

#include "pc/pit.h"
#include "pc/profile.h"
#include "pc/vga.h"

namespace pc {
namespace {
PortTap tap = nullptr;
}

void SetPortTap(PortTap new_tap) { tap = new_tap; }

uint8_t In(uint16_t port) {
  // Charged before the port is decoded, so unknown ports cost time too and a polling loop moves
  // the clock on.
  Spend(Profile().port_ps);
  switch (port) {
    case 0x40:
    case 0x41:
    case 0x42:
      return PitReadData(port - 0x40);
    case 0x3C9:
      return VgaReadDacData();
    case 0x3DA:
      return VgaReadStatus();
    default:
      return 0xFF;
  }
}

void Out(uint16_t port, uint8_t value) {
  Spend(Profile().port_ps);
  // The tap runs before the device acts on the value, and also sees writes to ports that the
  // switch drops.
  if (tap != nullptr) tap(port, value);
  switch (port) {
    case 0x40:
    case 0x41:
    case 0x42:
      // The port's offset from 40h is the channel: 41h gives channel 1.
      PitWriteData(port - 0x40, value);
      break;
    case 0x43:
      PitWriteControl(value);
      break;
    case 0x3C7:
      VgaWriteDacReadIndex(value);
      break;
    case 0x3C8:
      VgaWriteDacIndex(value);
      break;
    case 0x3C9:
      VgaWriteDacData(value);
      break;
    default:
      break;
  }
}

}  // namespace pc
