// Installing the sound card and its outputs from the options.
#include "host/sound_setup.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/audio_out.h"
#include "host/display_setup.h"
#include "host/seek.h"
#include "host/wav_writer.h"

namespace {

std::unique_ptr<AudioOut> audio;
std::unique_ptr<WavWriter> wav;
bool attached = false;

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

bool SetUpSound(const Options& options, std::string* error) {
  const char* ultrasnd = std::getenv("ULTRASND");
  const char* blaster = std::getenv("BLASTER");
  pc::SoundCardKind kind = ChooseSoundCard(options.sound, ultrasnd, blaster);
  // Only a run paced to the wall clock plays on the device; the others (headless, recording,
  // no display to play on) are driven by the machine clock into the sinks.
  const Pacer* pacer = LivePacer();
  if (!options.headless && pacer != nullptr && kind != pc::SoundCardKind::kNone) {
    audio = std::make_unique<AudioOut>();
    audio->SetPacer(pacer);
    std::string why;
    if (!audio->Probe(&why)) {
      std::fprintf(stderr, "velmora: %s; no sound card\n", why.c_str());
      audio->Close();
      audio.reset();
      kind = pc::SoundCardKind::kNone;
    }
  }
  pc::InstallSoundCard(kind, ultrasnd != nullptr ? ultrasnd : "", blaster != nullptr ? blaster : "");
  if (!options.wav_path.empty()) {
    wav = std::make_unique<WavWriter>();
    if (!wav->Open(options.wav_path, error)) {
      wav.reset();
      return false;
    }
    ShowGate().AddFileSoundSink(wav.get());
  }
  return true;
}

void AttachLiveSound() {
  if (!audio || attached) return;
  attached = true;
  pc::SetSoundOutput(audio.get());
  // Programmed and started while the clock drove the card: the device is told now, and one just
  // opened is given the moment it needs to play steadily before the music goes to it.
  if (pc::SoundCardRate() != 0) audio->OnProgram(pc::SoundCardRate(), pc::SoundCardChannels());
  audio->Settle();
  if (pc::SoundCardPlaying()) audio->OnStart();
}

void DetachLiveSound() {
  if (!audio || !attached) return;
  attached = false;
  audio->OnStop();
  pc::SetSoundOutput(nullptr);
}

void PauseLiveSound(bool paused) {
  if (audio && attached) audio->Pause(paused);
}

bool FinishSound(std::string* error) {
  if (audio) {
    pc::SetSoundOutput(nullptr);
    audio->Close();
  }
  if (!wav) return true;
  ShowGate().RemoveFileSoundSink(wav.get());
  bool ok = wav->Close(error);
  wav.reset();
  return ok;
}

void AbandonSound() {
  if (wav) wav->Abandon();
}
