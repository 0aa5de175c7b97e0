// The sound hardware of the stand-in PC, as the command line and the environment give it: the
// card installed and the live audio device opened for a windowed or terminal run.
#pragma once
#include <string>
#include <string_view>

#include "host/live/live_session.h"
#include "host/shared/card_choice.h"
#include "host/shared/options.h"
#include "pc/soundcard.h"

// Called by the process entry before power-on, after the live session (null when the show does
// not play live) is made: installs the card and its sinks. A live run plays on the audio
// device, which must open or the machine has no card. With no card a --wav file gets no
// music, and a line says so.
void SetUpSound(const Options& options, LiveSession* live);
