// The sound hardware of the stand-in PC, as the command line and the environment give it: the
// card installed, the live audio device opened for a windowed or terminal run, and the --wav
// file.
#pragma once
#include <string>
#include <string_view>

#include "host/shared/card_choice.h"
#include "host/live/live_session.h"
#include "host/shared/options.h"
#include "pc/soundcard.h"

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
