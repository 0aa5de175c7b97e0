// The manual page: its options from the option table, its exit status from the exit codes and
// the runtime's errors, the rest written here.
#include "host/shared/manual.h"

#include <string_view>

#include "host/shared/controls.h"
#include "host/shared/exit_codes.h"
#include "host/shared/options.h"

namespace {

constexpr const char* kManualDate = "2026-12-24";

// A name as roff prints it: a minus sign is written \-.
std::string Roff(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '-') out += '\\';
    out += c;
  }
  return out;
}

std::string OptionItem(const OptionEntry& entry) {
  std::string item = ".TP\n";
  if (!entry.listed_with.empty()) {
    item += ".BR " + Roff(entry.name) + " \", \" " + Roff(entry.listed_with) + "\n";
  } else if (entry.value.empty()) {
    item += ".B " + Roff(entry.name) + "\n";
  } else {
    item += ".BI " + Roff(entry.name) + " \" " + std::string(entry.value) + "\"\n";
  }
  return item + entry.manual + "\n";
}

// Every exit code with what it tells, from the exit codes' own list.
std::string ExitStatus() {
  std::string section = ".SH EXIT STATUS\n";
  for (const ExitStatusEntry& entry : ExitStatusEntries()) {
    section += ".TP\n.B " + entry.code + "\n" + Roff(entry.meaning) + "\n";
  }
  return section;
}

}  // namespace

std::string ManualPage() {
  std::string page =
      ".\\\" The manual page of velmora, made from its option table; installed by cmake "
      "--install.\n"
      ".TH VELMORA 6 " +
      std::string(kManualDate) + " \"" + kVersion +
      "\" \"Games Manual\"\n"
      ".SH NAME\n"
      "velmora \\- a DOS-era demo: a start-up dialogue, then three minutes of effects and music\n"
      ".SH SYNOPSIS\n"
      ".B velmora\n"
      ".RI [ options ]\n"
      ".SH DESCRIPTION\n"
      ".B velmora\n"
      "plays the Velmora demo on a stand-in of the PC it was written for.\n"
      "It asks its start-up questions on the terminal (without a sound device it wants the\n"
      "confirmation sentence typed; with a Sound Blaster, Enter takes 11 kHz), then plays the show "
      "in\n"
      "a window, or in the terminal in colour blocks when there is no display.\n"
      "Started from a desktop launcher without a terminal, the dialogue appears in the window.\n"
      ".PP\n"
      "The show's frames, music and texts are the same, bit for bit, on every host; the pictures "
      "go\n"
      "out at 70 frames a second.\n"
      ".SH OPTIONS\n";
  for (const OptionEntry& entry : OptionTable()) {
    if (entry.listed) page += OptionItem(entry);
  }
  page +=
      ".SH KEYS\n"
      "While the show plays, in the window or the terminal:\n";
  for (const KeyLine& key : ControlKeys()) {
    std::string text = key.text;
    for (char& c : text) c = c == '\n' ? ' ' : c;
    page += ".TP\n.B \"" + Roff(key.keys) + "\"\n" + Roff(text) + ".\n";
  }
  page +=
      ".PP\nA jump back runs the show again from its start, unseen, in a fraction of a second;\n"
      "the window and the terminal stay as they are. A jump made while paused lands paused.\n";
  page +=
      ".SH PARTS\n"
      "The show's parts, with the time each begins, as\n.B \\-\\-start\\-at\n"
      "takes them by number or title:\n";
  for (int i = 0; i < kShowPartCount; ++i) {
    page += ".TP\n.B " + std::to_string(i + 1) + "\n" + ShowPartAt(i).title + ", at " +
            ShowTime(kPartStartTicks[i]) + ".\n";
  }
  page +=
      ".SH ENVIRONMENT\n"
      ".TP\n"
      ".BR ULTRASND \", \" BLASTER\n"
      "The sound card, as a DOS player found it.\n"
      ".TP\n"
      ".B COLORTERM\n"
      ".I truecolor\n"
      "or\n"
      ".I 24bit\n"
      "gives 24-bit colour in the terminal; otherwise a TERM naming 256 colours gives the "
      "256-colour\n"
      "palette, and any other terminal the 16 colours.\n"
      ".TP\n"
      ".B XDG_PICTURES_DIR\n"
      "Where F12 saves (also read from the XDG user directories).\n";
  return page + ExitStatus();
}
