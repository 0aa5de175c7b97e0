// The sound hardware of the stand-in PC, as the command line and the environment give it: the
// card installed, the live audio device in a windowed or terminal run, and the --wav file.
#pragma once
#include <string>
#include <string_view>

#include "host/options.h"
#include "pc/soundcard.h"

// The card from --sound ("" = as the DOS player found it: ULTRASND set means an UltraSound,
// else the T field of BLASTER, T1 a 1.x, T3 a 2.x, T2 or T4 and above a Pro; else a Pro).
// `ultrasnd` and `blaster` are the environment's values, nullptr when unset.
pc::SoundCardKind ChooseSoundCard(std::string_view sound, const char* ultrasnd, const char* blaster);

// Called by the process entry before power-on, after the live display is set up: installs the
// card and its sinks. A live run (one with a pacer) plays on the audio device, which must open
// or the machine has no card. False (with `error`) when the WAV cannot be written.
bool SetUpSound(const Options& options, std::string* error);
// The show plays live from this moment (at the start, or where --start-at or a jump arrived):
// the audio device takes the card over from the machine clock at the same sample. A device just
// opened is waited for until it plays steadily; the pacer's bearing is taken after this.
void AttachLiveSound();
// Before the show runs ahead to a point (a jump forward): the device stops and the machine
// clock drives the card again, on from the last sample the device took.
void DetachLiveSound();
// Space: the device stops pulling (the card keeps its place) and goes on when resumed.
void PauseLiveSound(bool paused);
// At exit: closes the audio device, completes the WAV under its name. False with `error`.
bool FinishSound(std::string* error);
// From a signal handler: drops the half-written WAV.
void AbandonSound();
