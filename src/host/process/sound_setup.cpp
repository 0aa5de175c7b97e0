// Installing the sound card from the options.
#include "host/process/sound_setup.h"

#include <cstdio>
#include <cstdlib>

#include "host/outputs/shown_name.h"
#include "host/shared/shown_value.h"

void SetUpSound(const Options& options, LiveSession* live) {
  const char* ultrasnd = std::getenv("ULTRASND");
  const char* blaster = std::getenv("BLASTER");
  pc::SoundCardKind kind = ChooseSoundCard(options.sound, ultrasnd, blaster);
  // Only a run paced to the wall clock plays on the device; the others (headless, recording,
  // no display to play on) are driven by the machine clock into the sinks.
  if (live != nullptr && kind != pc::SoundCardKind::kNone) {
    std::string why;
    if (!live->OpenAudio(&why)) {
      std::string note = EscapedText(why) + "; the show goes on without a sound card";
      std::fprintf(stderr, "velmora: %s\n", note.c_str());
      live->RepeatNoteAtStart(note);  // the dialogue's clear wipes it from a terminal
      kind = pc::SoundCardKind::kNone;
    }
  }
  pc::InstallSoundCard(kind, ultrasnd != nullptr ? ultrasnd : "",
                       blaster != nullptr ? blaster : "");
  if (!options.wav_path.empty() && kind == pc::SoundCardKind::kNone) {
    std::fprintf(stderr, "velmora: --wav: there is no sound card, so no music to write to %s\n",
                 ShownName(options.wav_path).c_str());
  }
}
