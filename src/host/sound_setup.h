// The sound hardware of the stand-in PC, as the command line and the environment give it: the
// card installed, the live audio device opened for a windowed or terminal run, and the --wav
// file.
#pragma once
#include <string>
#include <string_view>

#include "host/live_session.h"
#include "host/options.h"
#include "pc/soundcard.h"

// The card from --sound ("" = as the DOS player found it: ULTRASND set means an UltraSound,
// else the T field of BLASTER, T1 a 1.x, T3 a 2.x, T2 or T4 and above a Pro; else a Pro).
// `ultrasnd` and `blaster` are the environment's values, nullptr when unset.
pc::SoundCardKind ChooseSoundCard(std::string_view sound, const char* ultrasnd, const char* blaster);

// Called by the process entry before power-on, after the live session (null when the show does
// not play live) is made: installs the card and its sinks. A live run plays on the audio
// device, which must open or the machine has no card. False (with `error`) when the WAV cannot
// be written.
bool SetUpSound(const Options& options, LiveSession* live, std::string* error);
// Before the show runs again from power-on (a jump back): the WAV starts afresh, from the point.
bool RestartSoundFile(std::string* error);
// At exit: completes the WAV under its name. False with `error`.
bool FinishSound(std::string* error);
// From a signal handler: drops the half-written WAV.
void AbandonSound();
