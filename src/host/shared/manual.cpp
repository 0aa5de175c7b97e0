// The manual page: its options from the option table, its exit status from the exit codes and
// the runtime's errors, its date from the release, the rest written here.
#include "host/shared/manual.h"

#include <string_view>

#include "host/shared/controls.h"
#include "host/shared/exit_codes.h"
#include "host/shared/options.h"

namespace {

// The release's date (the build's, from the project's release).
constexpr const char* kManualDate = VELMORA_RELEASE_DATE;

// A name as roff prints it: a minus sign is written \-.
std::string Roff(std::string_view text) {
  // Only the minus sign is escaped: --start-at comes out as \-\-start\-at. The text must be plain,
  // since one that already holds \- would get a second backslash, which roff prints. Backslashes
  // and dots pass through as they are.
  std::string out;
  for (char c : text) {
    if (c == '-') out += '\\';
    out += c;
  }
  return out;
}

// One .TP item: the tag line, then the option's text. The tag has three forms: names joined by
// commas in bold and roman when another option shares the item, the bare name for a flag, and the
// name with its value in italics. An option shown through another's listed_with should have listed
// false, or it appears twice.
std::string OptionItem(const OptionEntry& entry) {
  std::string item = ".TP\n";
  if (!entry.listed_with.empty()) {
    // The macro .BR alternates bold and roman and joins its arguments without spaces, so each
    // comma and space is a quoted argument of its own. For --help the line reads .BR \-h ", "
    // \-\-help ", " \-\-version.
    std::string alias = entry.alias.empty() ? "" : Roff(entry.alias) + " \", \" ";
    item += ".BR " + alias + Roff(entry.name) + " \", \" " + Roff(entry.listed_with) + "\n";
  } else if (entry.value.empty()) {
    item += ".B " + Roff(entry.name) + "\n";
  } else {
    // The value is quoted with a leading space because .BI sets its arguments close together: .BI
    // \-\-record " FILE" prints the name, a space, then FILE in italics.
    item += ".BI " + Roff(entry.name) + " \" " + std::string(entry.value) + "\"\n";
  }
  // The manual text goes in unescaped because it holds macros of its own, such as .I on a fresh
  // line. An entry that needs a true minus sign in it has to write \- itself.
  return item + entry.manual + "\n";
}

// Every exit code with what it tells, from the exit codes' own list.
std::string ExitStatus() {
  std::string section = ".SH EXIT STATUS\n";
  for (const ExitStatusEntry& entry : ExitStatusEntries()) {
    // The code becomes the bold tag and the meaning the paragraph under it. The meaning goes
    // through Roff, so the entries hold plain text without macros.
    section += ".TP\n.B " + entry.code + "\n" + Roff(entry.meaning) + "\n";
  }
  return section;
}

std::string Files() {
  // This section is written directly in roff, with its minus signs already escaped. The names are
  // spelled by hand, so a change of the sound-level path in kept_level.h has to be repeated here.
  return ".SH FILES\n"
         ".TP\n"
         ".IR $XDG_CONFIG_HOME/user\\-dirs.dirs \" (or \" ~/.config/user\\-dirs.dirs )\n"
         "The XDG user directories: XDG_PICTURES_DIR and XDG_VIDEOS_DIR when the environment has "
         "neither.\n"
         ".TP\n"
         ".IR $XDG_STATE_HOME/velmora/sound\\-level \" (or \" ~/.local/state/velmora/sound\\-level "
         ")\n"
         "The sound's level and mute (9, 0, m), kept for the next run.\n"
         ".TP\n"
         ".I velmora\\-YYYYMMDD\\-HHMMSS\\-N.png\n"
         "A screenshot (F12), in the pictures folder.\n"
         ".TP\n"
         ".I velmora\\-YYYYMMDD\\-HHMMSS\\-N.mkv\n"
         "A capture (r): the run's own frames and the card's sound, lossless, in the videos "
         "folder.\n"
         ".TP\n"
         ".I .NAME.velmora\\-lock\n"
         "Beside an output\n"
         ".IR NAME ,\n"
         "while a run writes it (in a\n"
         ".B \\-\\-frames\n"
         "folder,\n"
         ".IR .velmora\\-frames\\-lock );\n"
         "a second run asking for the same name is refused.\n"
         ".TP\n"
         ".I .NAME.*.velmora\\-part\n"
         "An output while it is written, renamed to\n"
         ".I NAME\n"
         "when the run is complete and removed when it is not.\n";
}

// Both columns go into the page as they stand, without Roff, which is why the command lines
// already carry \- for each minus sign.
std::string Examples() {
  struct Example {
    const char* line;
    const char* what;
  };
  // Each line should stay one that ParseOptions accepts. The GIF example mixes a time with a fixed
  // tick, so its 10 s depends on the tick rate, and its length has to stay within the limit for a
  // GIF.
  const Example examples[] = {
      {"velmora", "Ask the start-up questions, then play in a window (or in the terminal)."},
      {"velmora \\-\\-start\\-at plasma",
       "Play from the plasma on, exactly as a whole run shows it."},
      {"echo | velmora \\-\\-record show.mp4",
       "Record the whole show to H.264 and AAC; the empty line answers the rate prompt (Enter "
       "takes 11 kHz)."},
      {"echo | velmora \\-\\-record cube.mkv \\-\\-start\\-at cube \\-\\-until 6",
       "Record one part, losslessly."},
      {"echo | velmora \\-\\-record clip.gif \\-\\-start\\-at 1:30 \\-\\-until "
       "tick:7500",
       "A clip of 10 s as a GIF."},
      {"echo | velmora \\-\\-headless \\-\\-frames out \\-\\-wav out.wav",
       "Write every frame as a PNG and the music as a WAV, with no window."},
  };
  std::string section = ".SH EXAMPLES\n";
  for (const Example& e : examples) {
    section += ".TP\n.B " + std::string(e.line) + "\n" + e.what + "\n";
  }
  return section;
}

std::string SeeAlso() {
  // The name is bold and its section number roman, as manual pages refer to one another; .BR joins
  // the two without a space.
  return ".SH SEE ALSO\n"
         ".BR ffmpeg (1),\n"
         ".BR mpv (1),\n"
         ".BR xdg\\-user\\-dir (1)\n";
}

}  // namespace

// Builds the page from top to bottom in one string. Every piece ends in a newline, because a macro
// is only recognised at the start of a line; a piece without one would turn the next .SH into
// ordinary text.
std::string ManualPage() {
  // The .TH line has to come before the first section. Its date is not quoted, so a date with a
  // space in it would shift the arguments that follow; the version is quoted and may hold one.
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
  // Entries with listed false are left out. That is --version, which the item of --help already
  // names through listed_with.
  for (const OptionEntry& entry : OptionTable()) {
    if (entry.listed) page += OptionItem(entry);
  }
  page +=
      ".SH KEYS\n"
      "While the show plays, in the window or the terminal:\n";
  // A key's text may hold line breaks; they become spaces here so that it fills as one paragraph.
  // The full stop is added here, so the texts carry none. The quotes keep keys separated by spaces
  // as one argument.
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
  // Numbered from 1, as --start-at takes the parts, while the title and start tick are looked up
  // from 0.
  for (int i = 0; i < kShowPartCount; ++i) {
    page += ".TP\n.B " + std::to_string(i + 1) + "\n" + ShowPartAt(i).title + ", at " +
            ShowTime(kPartStartTicks[i]) + ".\n";
  }
  // Written by hand, so it has to follow the code that reads each variable. The 80 given for
  // COLUMNS, for one, stands for kHelpColumns, which HelpColumns returns when the variable is
  // unset.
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
      ".B TERM\n"
      "The terminal, for the show in colour blocks: unset, empty or\n"
      ".I dumb\n"
      "means a terminal without colours, which shows no picture.\n"
      ".TP\n"
      ".BR LC_ALL \", \" LC_CTYPE \", \" LANG\n"
      "The locale, the first of them set: where it is not UTF\\-8 the terminal's picture is drawn "
      "in plain ASCII characters instead of half blocks.\n"
      ".TP\n"
      ".BR DISPLAY \", \" WAYLAND_DISPLAY\n"
      "The display the window opens on; with neither set the show plays in the terminal.\n"
      ".TP\n"
      ".B XDG_PICTURES_DIR\n"
      "Where F12 saves its screenshots.\n"
      ".TP\n"
      ".B XDG_VIDEOS_DIR\n"
      "Where r saves its captures.\n"
      "Both are also read from the XDG user directories file (see\n"
      ".BR FILES ).\n"
      ".TP\n"
      ".BR XDG_CONFIG_HOME \", \" HOME\n"
      "Where that file is found.\n"
      ".TP\n"
      ".B XDG_STATE_HOME\n"
      "Where the sound's level and mute are kept from one run to the next (else\n"
      ".IR ~/.local/state ).\n"
      ".TP\n"
      ".B COLUMNS\n"
      "The width that\n"
      ".B \\-\\-help\n"
      "wraps its lines to (80 when unset).\n"
      ".TP\n"
      ".B PATH\n"
      "Where\n"
      ".BR ffmpeg (1)\n"
      "is found, for\n"
      ".B \\-\\-record\n"
      "and the r key.\n";
  // The sections from helpers each open with their own .SH line, so their order here is simply the
  // order on the page.
  return page + ExitStatus() + Files() + Examples() + SeeAlso();
}
