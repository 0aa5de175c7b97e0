// The sound dialogue: initialises the player, asks for the confirmation when there is no sound,
// loads the module from the program's own file and asks a Sound Blaster user for the rate.
#include "main/sound_dialog.h"

#include "pc/dos.h"
#include "pc/text.h"
#include "sound/player.h"
#include "system/runtime.h"
#include "system/show_data.h"

const char* const InitMessages[8] = {
    "Ok.",
    "Can't find UltraSnd Environment Variable.",
    "EMS:GetPageFrame error. (SB)",
    "Can't find EMS driver (SB)",
    "No sound card found.",
    "(not tested)",
    "SBIRQ not detected.",
    "Wrong DMA? (SB) ",
};

const char* const LoadMessages[6] = {
    "Ok.",
    "Low memory allocation error",
    "EMS mapping error",
    "EMS allocation error",
    "Out of GUS memory",
    "Disk error",
};

const char* const DeviceNames[5] = {"SB 1.x", "SB 2.x", "SB Pro", "UltraSound", "None"};

std::string InputLine;

namespace {

constexpr uint8_t kDeviceUltraSound = 3;

// pc::ReadLine keeps at most kInputLineMax characters, as DOS's buffered input does.
void ReadInputLine() { InputLine = pc::ReadLine(); }

// An error stop after the module is loaded leaves the card quiet and the memory released.
void ShutDownPlayer() {
  PlayerStop();
  PlayerClose();
}

// No usable device: the show runs only when the user types the sentence exactly.
void ConfirmSilence() {
  pc::WriteLine("");
  pc::WriteLine("There is really no point in watching this demo without sound.");
  pc::WriteLine("But if you're stupid(?) enough, write..");
  pc::WriteLine(std::string(" ") + kSilenceConfirmation);
  pc::WriteText(">");
  ReadInputLine();
  if (InputLine != kSilenceConfirmation) pc::DosExit(0);
  SilentMode = true;
  pc::WriteLine("");
}

void WriteBlasterNotes() {
  pc::WriteLine("");
  pc::WriteLine("** SB player special problems..");
  pc::WriteLine("* If your system hangs, try to use EMM386 instead of whatever");
  pc::WriteLine("* EMS driver you use now. This should work:");
  pc::WriteLine("");
  pc::WriteLine("DEVICE=C:\\DOS\\HIMEM.SYS");
  pc::WriteLine("DEVICE=C:\\DOS\\EMM386.EXE 6144 RAM");
  pc::WriteLine("");
  pc::WriteLine("SB sampling rate: (Press enter for 11Khz)");
  pc::WriteText("[8000-22000] >");
}

// The rate prompt: any typed text is taken as a number, with no range test.
void AskRate() {
  WriteBlasterNotes();
  ReadInputLine();
  if (!InputLine.empty()) {
    uint16_t rate = static_cast<uint16_t>(ParseNumber(InputLine));
    PlayerInit(rate, 0, 1);
  }
  InputLine.clear();
}

}  // namespace

void InitSoundDialogue() { InputLine.clear(); }

void SoundDialogue() {
  pc::WriteLine("Player version [" + PlayerVersion + "]");
  uint8_t r = PlayerInit(kDefaultRateHz, 0, 1);
  pc::WriteLine(std::string("Player init - ") + InitMessages[r]);
  pc::WriteLine(std::string("Playing through ") + DeviceNames[PlayerDevice]);
  if (r != 0) {
    ConfirmSilence();
    return;
  }
  pc::WriteText("Loading module - ");
  PlayerFileName = pc::ExePath();
  r = PlayerLoad(0, MusicOffset);
  pc::WriteLine(LoadMessages[r]);
  if (r != 0) pc::DosExit(0);
  SetPlayerShutdown(ShutDownPlayer);
  if (PlayerDevice == kDeviceUltraSound) return;
  AskRate();
}
