// The option table, and the parsing and --help read from it; every error is one line naming
// the option.
#include "host/shared/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <utility>

#include "host/shared/card_choice.h"
#include "host/shared/controls.h"
#include "host/shared/exit_codes.h"
#include "host/shared/record_kinds.h"
#include "host/shared/shown_value.h"
#include "pc/profile.h"
#include "pc/vga.h"

namespace {

// A stretch of ticks in seconds as a message gives it: whole, or to the hundredth (30.01 s, so
// that a stretch just past a limit never reads as the limit).
std::string SecondsOfTicks(int32_t ticks) {
  // The remainder decides the form: a whole number of seconds prints without decimals. Two
  // decimals are enough to show a single extra tick as long as the clock runs below 200 Hz; with a
  // faster one, a tick could round away to .00.
  char text[32];
  if (ticks % kTickRateHz == 0) {
    std::snprintf(text, sizeof text, "%d", ticks / kTickRateHz);
  } else {
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(ticks) / kTickRateHz);
  }
  return text;
}

// Both ends are allowed. The error of SetMemory prints these same constants, so the message
// follows a change here.
constexpr int kMemoryMinKb = 1;
constexpr int kMemoryMaxKb = 1024;
// The minimum of 1 keeps 0 free: a scale of 0 in Options means that --scale was not given, and
// WrittenOut then leaves it out.
constexpr int kScaleMin = 1;
constexpr int kScaleMax = 16;
// --help: the options' column, and where their descriptions start.
constexpr size_t kHelpIndent = 2;
// A name shorter than this is padded up to the column and shares its line with the text; one of 20
// characters or more gets a line to itself.
constexpr size_t kHelpTextColumn = 20;

// Accepts a decimal number only if it fills the whole text: "640k" stops at the k and is refused,
// as are an empty text, a leading space or plus sign, and a number too large for int. A minus sign
// is read, so callers check the range.
std::optional<int> ParseInt(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The names in table order, joined by commas, for the help and the errors of --machine.
std::string ProfileNames() {
  int count = 0;
  const pc::MachineProfile* const* all = pc::AllProfiles(&count);
  std::string names;
  for (int i = 0; i < count; ++i) {
    if (i > 0) names += ", ";
    names += all[i]->name;
  }
  return names;
}

// The manual's list: "486dx2-66 (the default), 386sx16 or pentium133".
std::string ProfileNamesForManual() {
  int count = 0;
  const pc::MachineProfile* const* all = pc::AllProfiles(&count);
  std::string names;
  for (int i = 0; i < count; ++i) {
    // The last name is joined by "or", the others by a comma; with two names there is only the
    // "or". The first gets no separator.
    if (i > 0) names += i + 1 == count ? " or " : ", ";
    names += all[i]->name;
    // Compared by address, not by name: the default is marked only if DefaultProfile returns a
    // reference to one of the very objects AllProfiles lists.
    if (all[i] == &pc::DefaultProfile()) names += " (the default)";
  }
  return names;
}

// A value as an error quotes it, escaped.
std::string Quoted(std::optional<std::string_view> value) {
  // A missing value is quoted like an empty one, so --memory as the last argument and --memory=
  // give the same message.
  return QuotedValue(std::string(value.value_or("")));
}

// --- What each option sets, and the values that give it again ------------------------------

template <bool Options::*kField>
std::optional<std::string> SetFlag(std::optional<std::string_view>, Options* out) {
  // The value is ignored because ParseOptions has already refused one for a flag. Giving the flag
  // twice changes nothing, and no option sets it back to false.
  out->*kField = true;
  return std::nullopt;
}

template <bool Options::*kField>
std::vector<std::string> FlagValues(const Options& o) {
  // One empty string stands for "given", so that WrittenOut goes round its loop once and writes
  // the bare name; an empty list leaves the option out.
  if (o.*kField) return {""};
  return {};
}

template <std::string Options::*kField>
std::vector<std::string> TextValues(const Options& o) {
  // An empty string in Options means that the option was not given. SetPathOf keeps this true for
  // the paths by refusing an empty one.
  if ((o.*kField).empty()) return {};
  return {o.*kField};
}

template <std::string Options::*kField>
std::optional<std::string> SetPathOf(std::string_view name, std::optional<std::string_view> value,
                                     Options* out) {
  // Refuses both a missing value and an empty one such as --wav=. The name is passed in only for
  // the message. A second use overwrites the first, except for --record, where SetRecord checks
  // beforehand.
  if (!value || value->empty()) return std::string(name) + " needs a path";
  out->*kField = std::string(*value);
  return std::nullopt;
}

std::optional<std::string> SetRecord(std::optional<std::string_view> value, Options* out) {
  // This has to come before SetPathOf, which would overwrite the first path and leave no sign that
  // there had been one.
  if (!out->record_path.empty()) return "--record given twice: a run makes one recording";
  if (auto error = SetPathOf<&Options::record_path>("--record", value, out)) return error;
  // The path is already stored when its ending is checked, so after this error the options hold a
  // name that no recording format fits. The caller has to stop on an error and not use them.
  const std::string& path = out->record_path;
  if (!RecordFormatOf(path))
    return "--record: the file must end in " + RecordExtensions() + ": " + ShownName(path);
  return std::nullopt;
}

std::optional<std::string> SetMachine(std::optional<std::string_view> value, Options* out) {
  if (!value) return "--machine needs a name (" + ProfileNames() + ")";
  // The name is checked here but stored as text; MachineFor looks it up again when the machine is
  // built. This check is what lets that lookup count on finding it.
  if (pc::FindProfile(*value) == nullptr) {
    return "--machine: unknown machine " + Quoted(value) + " (" + ProfileNames() + ")";
  }
  out->machine = std::string(*value);
  return std::nullopt;
}

std::optional<std::string> SetMemory(std::optional<std::string_view> value, Options* out) {
  // No value, a text that is not a number and one outside the range all end in the same message.
  // "640k" fails in ParseInt, "0" fails the lower bound, and 1 and 1024 both pass.
  std::optional<int> kb = value ? ParseInt(*value) : std::nullopt;
  if (!kb || *kb < kMemoryMinKb || *kb > kMemoryMaxKb) {
    return "--memory: expected kilobytes from " + std::to_string(kMemoryMinKb) + " to " +
           std::to_string(kMemoryMaxKb) + ", got " + Quoted(value);
  }
  out->memory_kb = *kb;
  return std::nullopt;
}

std::optional<std::string> SetScale(std::optional<std::string_view> value, Options* out) {
  // Same pattern as SetMemory: "1.5" is refused because ParseInt stops at the point, and 0 because
  // it is below the minimum.
  std::optional<int> n = value ? ParseInt(*value) : std::nullopt;
  if (!n || *n < kScaleMin || *n > kScaleMax) {
    return "--scale: expected a whole number from " + std::to_string(kScaleMin) + " to " +
           std::to_string(kScaleMax) + ", got " + Quoted(value);
  }
  out->scale = *n;
  return std::nullopt;
}

std::optional<std::string> SetSound(std::optional<std::string_view> value, Options* out) {
  // The missing value is tested first, since FindSoundCard needs one to look at. The name is
  // stored as typed; while it stays empty, the card has not been chosen on the command line.
  if (!value || !FindSoundCard(*value)) {
    return "--sound: expected " + SoundCardNameList() + ", got " + Quoted(value);
  }
  out->sound = std::string(*value);
  return std::nullopt;
}

std::optional<std::string> SetStartAt(std::optional<std::string_view> value, Options* out) {
  if (!value) return "--start-at needs a part or a tick";
  // ParseSeekPoint explains a failure in `why`, which is returned unchanged as the error. Whether
  // the point lies before the end is left to StretchError, because --until may still follow.
  std::string why;
  out->start_at = ParseSeekPoint(*value, &why);
  if (!out->start_at) return why;
  return std::nullopt;
}

std::optional<std::string> SetUntil(std::optional<std::string_view> value, Options* out) {
  if (!value) return "--until needs a part or a tick";
  std::string why;
  // The parser is shared with --start-at and begins its messages with that name. The name is 10
  // characters long, so substr(10) keeps the rest: "--start-at: ..." becomes "--until: ...".
  out->until = ParseSeekPoint(*value, &why);
  if (!out->until) {
    // The same forms as --start-at, and its message under this option's name.
    if (why.starts_with("--start-at")) why = "--until" + why.substr(10);
    return why;
  }
  return std::nullopt;
}

// Where a point lies on the show's time line: a part at the tick it begins at.
int32_t TickOf(const SeekPoint& point) {
  // A part of 0 or more means that the point names a part, counted from 0; a negative one means
  // that the tick field holds the position. SeekPoint{-1, 0} is thus the first tick of the show.
  return point.part >= 0 ? kPartStartTicks[point.part] : point.tick;
}

// The stretch a recording holds, from --start-at (or the show's first tick) to --until: one
// that is empty or runs backwards is refused before the show, whether each end is a part or a
// tick.
std::optional<std::string> StretchError(const Options& o) {
  // Both ends are turned into ticks first, so a part can be compared with a tick. The end must be
  // strictly later: tick:4000 to tick:4000 is refused as empty, and so is --until tick:0 without a
  // start.
  if (!o.until) return std::nullopt;
  int32_t from = o.start_at ? TickOf(*o.start_at) : 0;
  if (TickOf(*o.until) > from) return std::nullopt;
  return "--until: " + SeekPointArgument(*o.until) + " does not come after " +
         (o.start_at ? "--start-at " + SeekPointArgument(*o.start_at)
                     : std::string("the start of the show"));
}

std::vector<std::string> UntilValues(const Options& o) {
  // Absence is told by the optional and not by a special tick, since 0 is itself a point that can
  // be asked for.
  if (!o.until) return {};
  return {SeekPointArgument(*o.until)};
}

std::vector<std::string> StartAtValues(const Options& o) {
  if (!o.start_at) return {};
  return {SeekPointArgument(*o.start_at)};
}

std::optional<std::string> SetTyped(std::optional<std::string_view> value, Options* out) {
  // Each use adds a line, in the order given. An empty line is valid and differs from a missing
  // value: --typed= is the Enter key alone, while --typed as the last argument is an error.
  if (!value) return "--typed needs a line";
  out->typed.emplace_back(*value);
  return std::nullopt;
}

// --- The words a shell completes values with ------------------------------------------------

std::vector<std::string> ProfileChoices() {
  // The bare names, one element each, unlike ProfileNames, which joins them for a message.
  int count = 0;
  const pc::MachineProfile* const* all = pc::AllProfiles(&count);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.emplace_back(all[i]->name);
  return names;
}

std::vector<std::string> SoundChoices() {
  std::vector<std::string> names;
  for (const SoundCardName& card : kSoundCardNames) names.emplace_back(card.name);
  return names;
}

// The parts by title, as one word: "gouraud-cube", "logo-interlude-3".
std::vector<std::string> PartChoices() {
  // Capitals become small letters and spaces become minus signs, so "Gouraud cube" completes as
  // gouraud-cube and needs no quotes in a shell. The cast to unsigned char matters because tolower
  // is undefined for negative values other than EOF.
  std::vector<std::string> names;
  for (int i = 0; i < kShowPartCount; ++i) {
    std::string name;
    for (const char* c = ShowPartAt(i).title; *c != 0; ++c) {
      name += *c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    }
    names.push_back(name);
  }
  return names;
}

// The order here is the order in the help, the manual and WrittenOut, and it settles ties between
// suggestions. An entry without .value is a flag: ParseOptions then refuses a value for it. Every
// entry needs both .set and .values, the second giving back what the first stored, or WrittenOut
// would lose the option.
std::vector<OptionEntry> MakeTable() {
  const std::string parts = std::to_string(kShowPartCount);
  const std::string last_tick = std::to_string(kShowLastTick);
  // Read from a default Options, so the number in the help and the manual follows a change of the
  // default.
  const std::string default_memory = std::to_string(Options{}.memory_kb);
  return {
      {.name = "--record",
       .value = "FILE",
       .help = "render the whole show headless into a video (.mkv, .mp4, .webm or .gif): "
               "the start-up dialogue, the show and the closing box, with the music",
       .manual = "Render the whole show headless, as fast as possible, into a video with its "
                 "music, from the start-up dialogue as the window draws it to the closing box "
                 "held for five seconds; the extension chooses the format:\n.I .mkv\n"
                 "(lossless H.264 4:4:4 RGB at quantizer 0, and FLAC),\n.I .mp4\n(H.264, " +
                 std::to_string(pc::kMode13Width * pc::kMode13PixelWidth) + " x " +
                 std::to_string(pc::kMode13Height * pc::kMode13PixelHeight) +
                 ", and AAC),\n.I .webm\n(VP9 at the same size, and Opus) or\n.I .gif\n"
                 "(a clip of at most " +
                 std::to_string(kGifMaxSeconds) +
                 " s ended by\n"
                 ".BR \\-\\-until ,\nevery picture exact with its own palette, at the moments "
                 "of a 50 Hz grid, without sound).",
       .set = SetRecord,
       .values = TextValues<&Options::record_path>},
      {.name = "--frames",
       .value = "DIR",
       .help = "write every displayed frame as an indexed PNG plus frames.jsonl",
       .manual = "Write every displayed frame as an indexed PNG, and\n.I DIR/frames.jsonl\n"
                 "with a line per frame.",
       .set = [](std::optional<std::string_view> v,
                 Options* out) { return SetPathOf<&Options::frames_dir>("--frames", v, out); },
       .values = TextValues<&Options::frames_dir>},
      {.name = "--wav",
       .value = "FILE",
       .help = "write the music as the sound card played it",
       .manual = "Write the music as the sound card played it.",
       .set = [](std::optional<std::string_view> v,
                 Options* out) { return SetPathOf<&Options::wav_path>("--wav", v, out); },
       .values = TextValues<&Options::wav_path>},
      {.name = "--headless",
       .help = "no window and no sound device; only the files asked for",
       .manual = "No window and no sound device; only the files asked for.",
       .set = SetFlag<&Options::headless>,
       .values = FlagValues<&Options::headless>},
      {.name = "--terminal",
       .help = "play in the terminal even when a display exists",
       .manual = "Play in the terminal even when a display exists.",
       .set = SetFlag<&Options::terminal>,
       .values = FlagValues<&Options::terminal>},
      {.name = "--machine",
       .value = "NAME",
       .help = "machine profile: " + ProfileNames(),
       .manual = "The machine profile: " + ProfileNamesForManual() + ".",
       .set = SetMachine,
       .values = TextValues<&Options::machine>,
       .choices = ProfileChoices},
      {.name = "--sound",
       .value = "KIND",
       .help = "sound card: " + SoundCardNameList() +
               "\n(default: ULTRASND set means gus, else BLASTER's T field, else sbpro)",
       .manual = "The sound card: " + SoundCardNameList() +
                 ".\nBy default ULTRASND set means gus, else the T field of BLASTER, else sbpro.",
       .set = SetSound,
       .values = TextValues<&Options::sound>,
       .choices = SoundChoices},
      {.name = "--memory",
       .value = "KB",
       .help = "conventional memory free for the heap (default " + default_memory + ")",
       .manual = "Conventional memory free for the heap (default " + default_memory + ").",
       .set = SetMemory,
       .values =
           [](const Options& o) { return std::vector<std::string>{std::to_string(o.memory_kb)}; }},
      {.name = "--trace",
       .value = "FILE",
       .help = "the timeline as JSON lines",
       .manual = "The timeline as JSON lines.",
       .set = [](std::optional<std::string_view> v,
                 Options* out) { return SetPathOf<&Options::trace_path>("--trace", v, out); },
       .values = TextValues<&Options::trace_path>},
      {.name = "--fullscreen",
       .help = "start the window full screen",
       .manual = "Start the window full screen.",
       .set = SetFlag<&Options::fullscreen>,
       .values = FlagValues<&Options::fullscreen>},
      {.name = "--scale",
       .value = "N",
       .help = "window size as a multiple of 320 x 240",
       .manual = "The window's size as a multiple of 320 x 240.",
       .set = SetScale,
       .values =
           [](const Options& o) {
             // 0 means not given, and SetScale would refuse it, so it must not be written out as
             // --scale=0.
             if (o.scale == 0) return std::vector<std::string>{};
             return std::vector<std::string>{std::to_string(o.scale)};
           }},
      {.name = "--start-at",
       .value = "PART|TIME|tick:N",
       .help = "reach that point at full speed, then play from there exactly as a whole "
               "run would: a part by its title (\"Gouraud cube\", plasma, cube, logo3) or "
               "number 1.." +
               parts + " (listed below), a time of the show (1:30, 90s), or a tick of its " +
               std::to_string(kTickRateHz) + " Hz clock, 0.." + last_tick + " (tick:4000)",
       .manual = "Reach that point at full speed, then play from there exactly as a whole run "
                 "would.\nA part by its title as the overlay gives it\n(\"Gouraud cube\", "
                 "\"Closing text\", in any case, with or without its spaces), by a shorter name "
                 "(plasma, cube, logo3, credits, ...) or by number, 1 to " +
                 parts +
                 " (see\n.BR PARTS );\na time of the show as "
                 "M:SS or seconds and s (1:30, 90s);\na tick of the show's " +
                 std::to_string(kTickRateHz) + " Hz clock as tick:N, 0 to " + last_tick + ".",
       .set = SetStartAt,
       .values = StartAtValues,
       .choices = PartChoices},
      {.name = "--until",
       .value = "PART|tick:N",
       .help = "end the outputs and the run there (the same forms as --start-at): that "
               "stretch exactly, pictures and sound from the same moment",
       .manual = "End the outputs (a recording, --frames, --wav, --trace) and the run at that "
                 "point, given as for\n.BR \\-\\-start\\-at :\n"
                 "they hold exactly the stretch between the two, pictures and sound from the "
                 "same moment (a recording without the closing box), and nothing after it is "
                 "computed.",
       .set = SetUntil,
       .values = UntilValues,
       .choices = PartChoices},
      {.name = "--graphics-only",
       .help = "record the graphics frames alone (320 x 200), without the dialogue and the "
               "closing box",
       .manual = "Record the show's graphics frames alone, from its first picture to the return "
                 "to text mode, at 320 x 200 in the\n.IR .mkv ;\nwithout it a recording starts "
                 "with the start-up dialogue as the window draws it (each graphics pixel then 2 x "
                 "2) and ends with the closing box held for five seconds.",
       .set = SetFlag<&Options::graphics_only>,
       .values = FlagValues<&Options::graphics_only>},
      {.name = "--typed",
       .value = "LINE",
       .help = "a keyboard line typed before standard input is read (repeatable)",
       .manual = "A keyboard line typed before standard input is read (may be given more than "
                 "once).",
       .set = SetTyped,
       .values = [](const Options& o) { return o.typed; }},
      {.name = "--help",
       .alias = "-h",
       .listed_with = "--version",
       .help = "print this help, or the version, and exit",
       .manual = "Print the options and keys, or the version, and exit.",
       .set = SetFlag<&Options::help>,
       .values = FlagValues<&Options::help>},
      {.name = "--version",
       .listed = false,
       .help = "print the version and exit",
       .set = SetFlag<&Options::version>,
       .values = FlagValues<&Options::version>},
  };
}

// Only the full name or the alias matches; a shortened name such as --vers is left to the
// suggestion in UnknownOption. The test for an empty alias is needed because an empty argument
// would otherwise match the first entry without one. The pointer leads into the static table and
// stays valid.
const OptionEntry* FindOption(std::string_view name) {
  for (const OptionEntry& entry : OptionTable()) {
    if (name == entry.name || (!entry.alias.empty() && name == entry.alias)) return &entry;
  }
  return nullptr;
}

// The words of `text` in lines of at most `width` characters (a longer word alone on its line).
std::vector<std::string> Wrapped(std::string_view text, size_t width) {
  // Starts with one empty line, so the result holds at least one line even for an empty text, and
  // lines.back() is valid throughout.
  std::vector<std::string> lines(1);
  size_t at = 0;
  while (at < text.size()) {
    // After the last word find returns npos, which min turns into the end of the text; `at` then
    // moves past the end and the loop stops. Repeated spaces give empty words, which are dropped.
    size_t end = std::min(text.find(' ', at), text.size());
    std::string_view word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    // The 1 is the space that would join the word. With a width of 10, "play from" takes 9, and
    // "there" would make it 15, so it starts a new line. The test for an empty line keeps an
    // overlong word from leaving a blank line before it.
    if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width)
      lines.emplace_back();
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += word;
  }
  return lines;
}

// "  -h, --help, --version", "  --record FILE".
std::string HelpName(const OptionEntry& entry) {
  // Shows the alias, the name with its value, then the option that shares the entry. The result
  // carries its own indent, which counts towards the column in HelpLines.
  std::string name = std::string(kHelpIndent, ' ');
  if (!entry.alias.empty()) name += std::string(entry.alias) + ", ";
  name += std::string(entry.name);
  if (!entry.value.empty()) name += " " + std::string(entry.value);
  if (!entry.listed_with.empty()) name += ", " + std::string(entry.listed_with);
  return name;
}

// "  --record FILE     render ...": the option and its value, then its text from the column on
// (on the next line when the option reaches the column), each line of the text wrapped to
// `columns`.
std::string HelpLines(const std::string& name, std::string_view help, size_t columns) {
  // With 80 columns the text gets 80 - 20 - 1 = 59 characters and ends at the 79th. Below 32
  // columns the width is fixed at 10, which also keeps the unsigned subtraction from wrapping
  // round.
  if (help.empty()) return name + "\n";
  // Short of the last column, which some terminals wrap at.
  const size_t width = columns > kHelpTextColumn + 11 ? columns - kHelpTextColumn - 1 : 10;
  std::string lines;
  std::string line = name;
  // "  -h, --help, --version" is 23 characters long, so it stands alone and its text begins on the
  // next line. A name of 19 still fits, with one space after it.
  if (line.size() >= kHelpTextColumn) {
    lines = line + "\n";
    line.clear();
  }
  size_t at = 0;
  // A line break in the text forces a new line in the column, as between the card names and the
  // default of --sound. Each stretch between breaks is wrapped by itself.
  while (at <= help.size()) {
    size_t end = std::min(help.find('\n', at), help.size());
    for (const std::string& part : Wrapped(help.substr(at, end - at), width)) {
      // Pads up to the column: after the name on the first line, and from nothing on the later
      // ones, since the line is cleared after each use. The max keeps resize from cutting anything
      // off.
      line.resize(std::max(line.size(), kHelpTextColumn), ' ');
      lines += line + part + "\n";
      line.clear();
    }
    at = end + 1;
  }
  return lines;
}

// The number of single-character edits (insert, remove, change) from `a` to `b`.
size_t EditDistance(std::string_view a, std::string_view b) {
  // One row of the usual table is enough. Before each pass, row[j] holds the distance from the
  // part of `a` read so far to the first j characters of `b`; at the start that is j insertions.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The old value is saved before it is overwritten, because the next column needs it as its
      // diagonal. The three choices are removing a character, inserting one, and changing or
      // keeping one. Two swapped letters count as two edits: --wva is 2 away from --wav.
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The option a mistyped `name` most likely meant: the one it begins (--vers), or the nearest
// within two edits; "" when none is near.
std::string NearestOption(std::string_view name) {
  // Very short names are not guessed at: a lone "-" begins every name in the table and would
  // suggest the first entry.
  if (name.size() < 3) return "";
  std::string nearest;
  // Starting at 3 with a strict comparison admits at most two edits. Ties go to the earlier entry:
  // --he begins both --headless and --help, and --headless is suggested because it comes first in
  // the table.
  size_t best = 3;
  for (const OptionEntry& entry : OptionTable()) {
    size_t distance = entry.name.starts_with(name) ? 0 : EditDistance(name, entry.name);
    if (distance < best) {
      best = distance;
      nearest = std::string(entry.name);
    }
  }
  return nearest;
}

std::string UnknownOption(std::string_view arg, std::string_view name) {
  // The search uses the name without its value, while the message quotes the whole argument. For
  // --recrod=x.mkv the name is two edits from --record, which is suggested. A bare word such as a
  // file name ends up here too.
  std::string nearest = NearestOption(name);
  return "unknown option " + Quoted(arg) + " (" +
         (nearest.empty() ? "" : "did you mean " + nearest + "? ") + "try --help)";
}

}  // namespace

const std::vector<OptionEntry>& OptionTable() {
  // Built at the first call and kept until the program ends, so references and pointers to its
  // entries stay valid. MakeTable must not call this function, directly or through a helper,
  // because the table would still be under construction.
  static const std::vector<OptionEntry> table = MakeTable();
  return table;
}

// Works in two stages: each argument is stored through its entry's set function, then the
// combinations are checked, so the order of the options does not matter. Returns the first error,
// or nothing on success. After an error `out` may be partly filled. It should arrive with its
// defaults, since only the options given are written.
std::optional<std::string> ParseOptions(int argc, char** argv, Options* out) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--") {
      // The end of the options: what follows would be operands, and the program takes none.
      if (i + 1 < argc) {
        // A "--" at the very end is accepted and has no effect.
        return "unexpected argument " + Quoted(argv[i + 1]) +
               " after --: velmora takes options only (try --help)";
      }
      break;
    }
    std::string_view name = arg;
    std::optional<std::string_view> inline_value;
    // Only a long option is split, and at the first equals sign: --typed=a=b has the value "a=b".
    // A sign with nothing after it gives an empty value, which is not the same as none.
    if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    const OptionEntry* entry = FindOption(name);
    if (entry == nullptr) return UnknownOption(arg, name);
    std::optional<std::string_view> value = inline_value;
    if (entry->value.empty()) {
      // The test is for presence, so --headless= is refused as well.
      if (inline_value) return std::string(name) + " takes no value";
    } else if (!value && i + 1 < argc) {
      // The next argument is taken whatever it looks like, so a line given to --typed may begin
      // with a minus sign. When there is none, the value stays absent and the set function words
      // the error.
      value = argv[++i];
    }
    if (std::optional<std::string> error = entry->set(value, out)) return error;
  }
  // What only a recording takes, and an end before its start.
  if (out->record_path.empty() && out->graphics_only) {
    return "--graphics-only: only a recording takes it (give --record FILE)";
  }
  // Asks for at least one output of the four, since --until says where the outputs end. A plain
  // run in the window with --until is therefore refused.
  if (out->until && out->record_path.empty() && out->frames_dir.empty() && out->wav_path.empty() &&
      out->trace_path.empty()) {
    return "--until: only the outputs take it (give --record, --frames, --wav or --trace)";
  }
  // Has to wait until all arguments are read, because --until may come before --start-at.
  if (std::optional<std::string> error = StretchError(*out)) return error;
  // What cannot be had together is refused rather than one of them dropped.
  if (!out->record_path.empty() && out->terminal) {
    return "--record and --terminal: a recording renders headless, it plays nowhere";
  }
  // Tested before the pair below, so that --record with both --headless and --fullscreen gets the
  // message about the recording.
  if (!out->record_path.empty() && out->fullscreen) {
    return "--record and --fullscreen: a recording renders headless, it has no window";
  }
  if (out->headless && out->fullscreen) {
    return "--headless and --fullscreen: a headless run has no window";
  }
  // A GIF is for a clip: every picture is kept whole and there is no sound.
  if (RecordFormatOf(out->record_path) == RecordFormat::kGif) {
    const std::string why =
        "--record: a .gif keeps every picture whole and has no sound, so it "
        "is made for clips of at most " +
        std::to_string(kGifMaxSeconds) + " s";
    // A GIF needs an end, while a missing start counts as tick 0. Between two ticks, a length of
    // exactly the limit passes; a longer one is reported with its seconds from SecondsOfTicks.
    if (!out->until) return why + ": give --until (and --start-at) to end it";
    const int32_t from = out->start_at && out->start_at->tick >= 0 ? out->start_at->tick : 0;
    if (out->until->tick >= 0 && (!out->start_at || out->start_at->tick >= 0) &&
        out->until->tick - from > kGifMaxSeconds * kTickRateHz) {
      return why + "; " + SeekPointArgument(out->start_at.value_or(SeekPoint{-1, 0})) + " to " +
             SeekPointArgument(*out->until) + " is " + SecondsOfTicks(out->until->tick - from) +
             " s (record .webm or .mp4)";
    }
  }
  // A recording renders the whole show headless, as fast as the machine can.
  if (!out->record_path.empty()) out->headless = true;
  return std::nullopt;
}

size_t HelpColumns(const char* columns_env) {
  // An unset variable, a text that is not a number and a width outside 40 to 1000 all fall back to
  // the same default. The lower bound leaves HelpLines 40 - 21 = 19 characters for its text.
  if (columns_env == nullptr) return kHelpColumns;
  std::optional<int> columns = ParseInt(columns_env);
  if (!columns || *columns < 40 || *columns > 1000) return kHelpColumns;
  return static_cast<size_t>(*columns);
}

// Builds the help in the order of the manual: the options, the keys, then the parts. `columns`
// must be at least 1, because the paragraphs subtract 1 from an unsigned number; HelpColumns gives
// 40 or more, or the default.
std::string HelpText(size_t columns) {
  // A paragraph of the help's own, wrapped short of the last column.
  auto paragraph = [columns](std::string_view words) {
    std::string lines;
    for (const std::string& line : Wrapped(words, columns - 1)) lines += line + "\n";
    return lines;
  };
  std::string text = "Usage: velmora [OPTIONS]\n" +
                     paragraph(
                         "Plays the Velmora demo: the start-up dialogue on this terminal, "
                         "then the show in a window (in the terminal when there is no "
                         "display) with its music.") +
                     "\n";
  for (const OptionEntry& entry : OptionTable()) {
    if (entry.listed) text += HelpLines(HelpName(entry), entry.help, columns);
  }
  text += "\n" + paragraph("While the show plays, in the window or the terminal:");
  // A key line goes through the same layout as an option, with its keys in place of the name and
  // the same indent in front.
  for (const KeyLine& key : ControlKeys()) {
    // A key's text is one paragraph, wrapped here as the manual wraps it.
    std::string help = key.text;
    // Without this, HelpLines would start a new line at each break, as it does for the options.
    std::replace(help.begin(), help.end(), '\n', ' ');
    text += HelpLines(std::string(kHelpIndent, ' ') + key.keys, help, columns);
  }
  text += "\n" + paragraph("The parts (--start-at takes the number, the title or a time):");
  for (int i = 0; i < kShowPartCount; ++i) {
    // The fixed parts take 13 characters for a two-digit number and a time of up to five, so a
    // title has room for 65 before snprintf cuts the line and its newline with it. The string from
    // ShowTime lives until the call ends, so its c_str is valid there.
    char line[80];
    std::snprintf(line, sizeof line, "  %2d  %5s  %s\n", i + 1,
                  ShowTime(kPartStartTicks[i]).c_str(), ShowPartAt(i).title);
    text += line;
  }
  return text;
}

// Turns options back into arguments that ParseOptions can read; the first element takes the place
// of the program name, which the parser skips. --memory is written even at its default, --typed
// once per line. After a parsed --record, --headless appears as well, a pair the parser accepts.
std::vector<std::string> WrittenOut(const Options& options) {
  std::vector<std::string> args = {"velmora"};
  for (const OptionEntry& entry : OptionTable()) {
    for (const std::string& value : entry.values(options)) {
      // The form with an equals sign keeps the value attached, so an empty typed line survives as
      // --typed= and cannot swallow the argument after it.
      args.push_back(entry.value.empty() ? std::string(entry.name)
                                         : std::string(entry.name) + "=" + value);
    }
  }
  return args;
}

pc::MachineConfig MachineFor(const Options& options, std::string exe_path) {
  pc::MachineConfig config;
  // No name gives a null profile. A name that came through SetMachine has been found once already,
  // so the lookup succeeds here.
  config.profile = options.machine.empty() ? nullptr : pc::FindProfile(options.machine);
  // The cast relies on the number not being negative, which SetMemory ensures by accepting only 1
  // to 1024.
  config.memory_kb = static_cast<size_t>(options.memory_kb);
  config.exe_path = std::move(exe_path);
  return config;
}
