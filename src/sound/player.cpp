// The module player: finds the sound card (the UltraSound through ULTRASND=), loads a tracker
// module from a file offset into conventional memory, and mixes it with libopenmpt into the
// card from the card's own fill interrupt, one tick at a time, on the music's exact clock.
#include "sound/player.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "pc/dos.h"
#include "pc/soundcard.h"
#include "pc/trace.h"
#include "sound/tick_timing.h"

std::string PlayerVersion;
uint8_t PlayerDevice = 4;
std::string PlayerFileName;

namespace {

constexpr uint8_t kInitOk = 0;
constexpr uint8_t kInitNoUltrasnd = 1;
constexpr uint8_t kInitNoCard = 4;
constexpr uint8_t kLoadOk = 0;
constexpr uint8_t kLoadLowMemory = 1;
constexpr uint8_t kLoadOutOfGusMemory = 4;
constexpr size_t kGusMemoryBytes = 1'048'576;  // a fully populated card
constexpr uint8_t kLoadDiskError = 5;
constexpr uint8_t kDeviceUltraSound = 3;
constexpr uint8_t kDeviceNone = 4;
constexpr int64_t kReadChunkBytes = 32'768;

// What the player holds: the song (header and patterns) in conventional memory, the samples
// in expanded memory or on the UltraSound, and the decoder.
struct Player {
  bool ready = false;               // the last PlayerInit found a usable device
  uint8_t* module_block = nullptr;  // the song's bytes on the DOS heap
  openmpt_module* module = nullptr;
  // The tick being played, as the mixer rendered it: `tick_channels` values a frame at
  // `mix_rate_hz`, the rate chosen for a card at `mix_for_card_hz`.
  std::vector<int16_t> tick;
  int tick_channels = 1;
  int mix_rate_hz = 0;
  int mix_for_card_hz = 0;
  double pitch_factor = 1.0;  // the mixer's, as last set
  sound::TickTiming timing;
  bool ended = false;  // the song has played its last tick
};
Player player;

// "ULTRASND=port,dma,dma,irq,irq": a hex port, then four decimal numbers.
bool ParseField(std::string_view field, int base, int max) {
  if (field.empty() || field.size() > 4) return false;
  int value = 0;
  for (char c : field) {
    int digit = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : 99;
    if (digit >= base) return false;
    value = value * base + digit;
  }
  return value <= max;
}

bool UltrasndParses(std::string_view value) {
  static constexpr struct {
    int base, max;
  } kFields[5] = {{16, 0xFFF}, {10, 7}, {10, 7}, {10, 15}, {10, 15}};
  for (int i = 0; i < 5; ++i) {
    size_t comma = value.find(',');
    if ((comma == std::string_view::npos) != (i == 4)) return false;
    if (!ParseField(value.substr(0, comma), kFields[i].base, kFields[i].max)) return false;
    value = i == 4 ? std::string_view() : value.substr(comma + 1);
  }
  return true;
}

uint8_t DeviceOf(pc::SoundCardKind kind) {
  switch (kind) {
    case pc::SoundCardKind::kSoundBlaster1:
      return 0;
    case pc::SoundCardKind::kSoundBlaster2:
      return 1;
    case pc::SoundCardKind::kSoundBlasterPro:
      return 2;
    case pc::SoundCardKind::kUltraSound:
      return kDeviceUltraSound;
    default:
      return kDeviceNone;
  }
}

size_t ReadFrames(int16_t* out, size_t frames, int channels, int rate_hz) {
  return channels == 2 ? openmpt_module_read_interleaved_stereo(player.module, rate_hz, frames, out)
                       : openmpt_module_read_mono(player.module, rate_hz, frames, out);
}

// Tunes the mixer's voices for the next tick, taken to be of `tempo` (the last tick's): where
// the mixer drops part of a tick, its frames are played over the whole tick, so the voices are
// raised by that share to keep their pitch. (A tick that changes the tempo plays one tick with
// the old tuning: a few microseconds of the voices' phase.)
void TunePitch(int tempo) {
  double factor = sound::MixerPitchFactor(player.mix_rate_hz, tempo);
  if (factor == player.pitch_factor) return;
  openmpt_module_ctl_set_floatingpoint(player.module, "play.pitch_factor", factor);
  player.pitch_factor = factor;
}

// Renders the song's next tick whole. The mixer works out a tick's tempo when the tick's first
// sample is asked for; its length at the mixing rate follows from that tempo, so the rest of
// the tick is read as one piece and the next read starts the next tick. Rendering in whole
// ticks also makes the samples independent of how the card asks for them (the mixer's last
// bit can depend on where its reads are cut). False at the song's end.
bool RenderTick(int channels, int card_rate_hz) {
  if (player.mix_for_card_hz != card_rate_hz) {
    player.mix_rate_hz = sound::MixRateFor(card_rate_hz);
    player.mix_for_card_hz = card_rate_hz;
  }
  TunePitch(openmpt_module_get_current_tempo(player.module));
  size_t values = static_cast<size_t>(channels);
  player.tick.resize(values);
  if (ReadFrames(player.tick.data(), 1, channels, player.mix_rate_hz) == 0) {
    player.ended = true;
    return false;
  }
  int tempo = openmpt_module_get_current_tempo(player.module);
  size_t frames = sound::MixerTickFrames(player.mix_rate_hz, tempo);
  player.tick.resize(frames * values);
  size_t rest =
      frames > 1 ? ReadFrames(player.tick.data() + values, frames - 1, channels, player.mix_rate_hz)
                 : 0;
  player.tick.resize((1 + rest) * values);
  player.tick_channels = channels;
  player.timing.BeginTick(tempo, 1 + rest);
  return true;
}

// The card's fill interrupt: the next `frames` of the song at the card's rate, each the
// rendered sample under its moment in the tick (no interpolation), silence once it has ended.
void FillFromModule(int16_t* out, size_t frames, int channels, int rate_hz) {
  size_t done = 0;
  player.timing.SetCardRate(rate_hz);
  while (player.module != nullptr && !player.ended && done < frames) {
    if (!player.timing.InTick()) {
      RenderTick(channels, rate_hz);
      continue;
    }
    size_t from = player.timing.TakeSample() * static_cast<size_t>(player.tick_channels);
    for (int c = 0; c < channels; ++c) {
      out[done * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
          player.tick[from + static_cast<size_t>(std::min(c, player.tick_channels - 1))];
    }
    ++done;
  }
  std::memset(out + done * static_cast<size_t>(channels), 0,
              (frames - done) * static_cast<size_t>(channels) * sizeof(int16_t));
}

// Reads the file from `offset` to its end; false on a file that cannot be opened or read.
bool ReadModuleFile(int32_t offset, std::vector<uint8_t>* bytes) {
  int handle = pc::DosOpen(PlayerFileName);
  if (handle < 0) return false;
  bool ok = offset >= 0 && pc::DosSeek(handle, offset);
  while (ok) {
    size_t at = bytes->size();
    bytes->resize(at + kReadChunkBytes);
    int64_t got = pc::DosRead(handle, bytes->data() + at, kReadChunkBytes);
    if (got < 0) ok = false;
    bytes->resize(at + static_cast<size_t>(got < 0 ? 0 : got));
    if (got <= 0) break;
  }
  pc::DosClose(handle);
  return ok && !bytes->empty();
}

// The bytes of a 31-sample module before its sample data: header, order list, signature and
// the patterns the order list names. All of it when the signature is not one of that kind.
size_t SongBytes(const std::vector<uint8_t>& mod) {
  constexpr size_t kOrders = 952, kSignature = 1080, kPatterns = 1084;
  if (mod.size() < kPatterns) return mod.size();
  const uint8_t* sig = &mod[kSignature];
  int channels = 0;
  if (std::memcmp(sig, "M.K.", 4) == 0 || std::memcmp(sig, "M!K!", 4) == 0 ||
      std::memcmp(sig, "FLT4", 4) == 0) {
    channels = 4;
  } else if (sig[0] >= '1' && sig[0] <= '9' && std::memcmp(sig + 1, "CHN", 3) == 0) {
    channels = sig[0] - '0';
  } else if (sig[0] >= '1' && sig[0] <= '3' && sig[1] >= '0' && sig[1] <= '9' &&
             std::memcmp(sig + 2, "CH", 2) == 0) {
    channels = (sig[0] - '0') * 10 + (sig[1] - '0');
  }
  if (channels == 0) return mod.size();
  int patterns = 0;
  for (size_t i = 0; i < 128; ++i) patterns = std::max(patterns, mod[kOrders + i] + 1);
  return std::min(mod.size(), kPatterns + static_cast<size_t>(patterns) * 64 * 4 *
                                              static_cast<size_t>(channels));
}

void ReleaseModule() {
  pc::SetSoundFill(nullptr);
  if (player.module != nullptr) openmpt_module_destroy(player.module);
  if (player.module_block != nullptr) pc::DosFree(player.module_block);
  player.module = nullptr;
  player.module_block = nullptr;
  player.tick.clear();
  player.mix_rate_hz = player.mix_for_card_hz = 0;
  player.pitch_factor = 1.0;
  player.timing = sound::TickTiming();
  player.ended = false;
}

}  // namespace

void InitPlayer() {
  // A test's power-on has emptied the heap already: only the decoder is left to release.
  if (player.module != nullptr) openmpt_module_destroy(player.module);
  player = Player{};
  PlayerVersion = "0001.0000";
  PlayerDevice = kDeviceNone;
  PlayerFileName.clear();
}

uint8_t PlayerInit(uint16_t rate_hz, uint8_t /*option1*/, uint8_t /*option2*/) {
  pc::Trace("player", "PlayerInit");
  player.ready = false;
  pc::SoundCardKind kind = pc::InstalledSoundCard();
  PlayerDevice = DeviceOf(kind);
  if (PlayerDevice == kDeviceNone) return kInitNoCard;
  if (PlayerDevice == kDeviceUltraSound) {
    std::optional<std::string> env = pc::DosEnvironment("ULTRASND");
    if (!env || !UltrasndParses(*env)) {
      PlayerDevice = kDeviceNone;
      return kInitNoUltrasnd;
    }
  }
  pc::ProgramSoundCard(rate_hz);
  player.ready = true;
  return kInitOk;
}

uint8_t PlayerLoad(uint8_t /*option*/, int32_t offset) {
  pc::Trace("player", "PlayerLoad");
  ReleaseModule();
  std::vector<uint8_t> bytes;
  if (!player.ready || !ReadModuleFile(offset, &bytes)) return kLoadDiskError;
  size_t song = SongBytes(bytes);
  if (PlayerDevice == kDeviceUltraSound && bytes.size() - song > kGusMemoryBytes) {
    return kLoadOutOfGusMemory;
  }
  player.module_block = static_cast<uint8_t*>(pc::DosAlloc(song));
  if (player.module_block == nullptr) return kLoadLowMemory;
  std::memcpy(player.module_block, bytes.data(), song);
  int error = 0;
  player.module = openmpt_module_create_from_memory2(
      bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
      nullptr, &error, nullptr, nullptr);
  if (player.module == nullptr) {
    ReleaseModule();
    return kLoadDiskError;
  }
  // The same samples on every run: no dither, and silence at the song's end, not a fade.
  openmpt_module_ctl_set_text(player.module, "play.at_end", "stop");
  // (An integer ctl: given as text, libopenmpt answers success and keeps dithering.)
  openmpt_module_ctl_set_integer(player.module, "dither", 0);
  openmpt_module_ctl_set_boolean(player.module, "render.resampler.emulate_amiga", 0);
  return kLoadOk;
}

void PlayerStart(uint8_t, uint8_t) {
  pc::Trace("player", "PlayerStart");
  if (player.module == nullptr) return;
  // The card's fill is set first: it waits for whatever the card is still filling, so that the
  // mixer is never set while it renders.
  pc::SetSoundFill(FillFromModule);
  // The Sound Blaster mixer takes the nearest sample; the UltraSound interpolates linearly.
  bool gus = PlayerDevice == kDeviceUltraSound;
  openmpt_module_set_render_param(player.module, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH,
                                  gus ? 2 : 1);
  pc::StartSoundCard();
}

void PlayerStop() {
  pc::Trace("player", "PlayerStop");
  pc::StopSoundCard();
}

void PlayerClose() {
  pc::Trace("player", "PlayerClose");
  pc::StopSoundCard();
  ReleaseModule();
}
