// Installing the sound card and its outputs from the options.
#include "host/process/sound_setup.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "host/shared/seek.h"
#include "host/outputs/wav_writer.h"

namespace {

std::unique_ptr<WavWriter> wav;
std::string wav_path;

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
