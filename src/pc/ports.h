// The I/O port space of the stand-in PC.
//
//   40h-42h  8253 timer channel data ports (channel 0 drives IRQ 0)      pit.cpp
//   43h      8253 control port                                            pit.cpp
//   3C8h     VGA DAC write index                                          vga.cpp
//   3C9h     VGA DAC data (red, green, blue, then the next entry)         vga.cpp
//   3C7h     VGA DAC read index                                           vga.cpp
//   3DAh     VGA input status 1: bit 3 vertical retrace, bit 0 blanking   vga.cpp
//
// Every access costs one bus cycle of the machine profile. Unknown ports read FFh.
#pragma once
#include <cstdint>

namespace pc {

uint8_t In(uint16_t port);
void Out(uint16_t port, uint8_t value);

// A debugging tap that sees every OUT (tests read port sequences with it); nullptr: none.
using PortTap = void (*)(uint16_t port, uint8_t value);
void SetPortTap(PortTap tap);

}  // namespace pc
