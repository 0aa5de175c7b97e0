// Installing the sound card and its outputs from the options.
#include "host/sound_setup.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/seek.h"
#include "host/wav_writer.h"

namespace {

std::unique_ptr<WavWriter> wav;
std::string wav_path;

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

// A fresh WAV at wav_path, fed by the show's sound from now on.
bool OpenSoundFile(std::string* error) {
  wav = std::make_unique<WavWriter>();
  if (!wav->Open(wav_path, error)) {
    wav.reset();
    return false;
  }
  ShowGate().AddFileSoundSink(wav.get());
  return true;
}

}  // namespace

pc::SoundCardKind ChooseSoundCard(std::string_view sound, const char* ultrasnd, const char* blaster) {
  using K = pc::SoundCardKind;
  if (sound == "none") return K::kNone;
  if (sound == "sb1") return K::kSoundBlaster1;
  if (sound == "sb2") return K::kSoundBlaster2;
  if (sound == "sbpro") return K::kSoundBlasterPro;
  if (sound == "gus") return K::kUltraSound;
  if (ultrasnd != nullptr) return K::kUltraSound;
  int type = blaster != nullptr ? BlasterType(blaster) : -1;
  if (type == 1) return K::kSoundBlaster1;
  if (type == 3) return K::kSoundBlaster2;
  return K::kSoundBlasterPro;
}

bool SetUpSound(const Options& options, LiveSession* live, std::string* error) {
  const char* ultrasnd = std::getenv("ULTRASND");
  const char* blaster = std::getenv("BLASTER");
  pc::SoundCardKind kind = ChooseSoundCard(options.sound, ultrasnd, blaster);
  // Only a run paced to the wall clock plays on the device; the others (headless, recording,
  // no display to play on) are driven by the machine clock into the sinks.
  if (live != nullptr && kind != pc::SoundCardKind::kNone) {
    std::string why;
    if (!live->OpenAudio(&why)) {
      std::fprintf(stderr, "velmora: %s; the show goes on without a sound card\n", why.c_str());
      kind = pc::SoundCardKind::kNone;
    }
  }
  pc::InstallSoundCard(kind, ultrasnd != nullptr ? ultrasnd : "", blaster != nullptr ? blaster : "");
  if (!options.wav_path.empty()) {
    if (kind == pc::SoundCardKind::kNone) {
      std::fprintf(stderr, "velmora: --wav: there is no sound card, so no music to write to %s\n",
                   options.wav_path.c_str());
    }
    wav_path = options.wav_path;
    return OpenSoundFile(error);
  }
  return true;
}

bool RestartSoundFile(std::string* error) {
  if (!wav) return true;
  ShowGate().RemoveFileSoundSink(wav.get());
  wav->Abandon();
  return OpenSoundFile(error);
}

bool FinishSound(std::string* error) {
  if (!wav) return true;
  ShowGate().RemoveFileSoundSink(wav.get());
  bool ok = wav->Close(error);
  wav.reset();
  return ok;
}

void AbandonSound() {
  if (wav) wav->Abandon();
}
