// Which sound card the stand-in PC has: the --sound value, or the environment as the DOS
// player read it (ULTRASND, BLASTER). For the program and the web page alike.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "pc/soundcard.h"

// The values of --sound and the card each names.
struct SoundCardName {
  std::string_view name;
  pc::SoundCardKind kind;
};
inline constexpr SoundCardName kSoundCardNames[] = {
    {"sb1", pc::SoundCardKind::kSoundBlaster1},
    {"sb2", pc::SoundCardKind::kSoundBlaster2},
    {"sbpro", pc::SoundCardKind::kSoundBlasterPro},
    {"gus", pc::SoundCardKind::kUltraSound},
    {"none", pc::SoundCardKind::kNone},
};

// The card a --sound value names, or nothing.
std::optional<pc::SoundCardKind> FindSoundCard(std::string_view name);
// The --sound values for messages and help: "sb1, sb2, sbpro, gus or none".
std::string SoundCardNameList();

// The card from --sound ("" = as the DOS player found it: ULTRASND set means an UltraSound,
// else the T field of BLASTER, T1 a 1.x, T3 a 2.x, T2 or T4 and above a Pro; else a Pro).
// `ultrasnd` and `blaster` are the environment's values, nullptr when unset.
pc::SoundCardKind ChooseSoundCard(std::string_view sound, const char* ultrasnd,
                                  const char* blaster);
