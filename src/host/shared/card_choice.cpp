// Which sound card the stand-in PC has, from --sound or the environment as the DOS player read it.
#include "host/shared/card_choice.h"

#include <iterator>

namespace {

// The number after T in a BLASTER value such as "A220 I5 D1 T4", or -1 when there is none.
int BlasterType(std::string_view blaster) {
  for (size_t i = 0; i < blaster.size(); ++i) {
    bool field_start = i == 0 || blaster[i - 1] == ' ';
    if (!field_start || (blaster[i] != 'T' && blaster[i] != 't')) continue;
    int type = 0;
    size_t j = i + 1;
    for (; j < blaster.size() && blaster[j] >= '0' && blaster[j] <= '9' && type < 1000; ++j) {
      type = type * 10 + (blaster[j] - '0');
    }
    return j > i + 1 ? type : -1;
  }
  return -1;
}

}  // namespace

std::optional<pc::SoundCardKind> FindSoundCard(std::string_view name) {
  for (const SoundCardName& card : kSoundCardNames) {
    if (card.name == name) return card.kind;
  }
  return std::nullopt;
}

std::string SoundCardNameList() {
  std::string list;
  constexpr size_t kCount = std::size(kSoundCardNames);
  for (size_t i = 0; i < kCount; ++i) {
    if (i > 0) list += i + 1 == kCount ? " or " : ", ";
    list += kSoundCardNames[i].name;
  }
  return list;
}

pc::SoundCardKind ChooseSoundCard(std::string_view sound, const char* ultrasnd,
                                  const char* blaster) {
  using K = pc::SoundCardKind;
  if (std::optional<K> named = FindSoundCard(sound)) return *named;
  if (ultrasnd != nullptr) return K::kUltraSound;
  int type = blaster != nullptr ? BlasterType(blaster) : -1;
  if (type == 1) return K::kSoundBlaster1;
  if (type == 3) return K::kSoundBlaster2;
  return K::kSoundBlasterPro;
}
