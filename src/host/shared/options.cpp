// Parsing the command line; every error is one line naming the option.
#include "host/shared/options.h"

#include <charconv>
#include <string_view>

#include "pc/profile.h"

namespace {

std::optional<int> ParseInt(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool IsSoundKind(std::string_view kind) {
  return kind == "sb1" || kind == "sb2" || kind == "sbpro" || kind == "gus" || kind == "none";
}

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

}  // namespace

std::optional<std::string> ParseOptions(int argc, char** argv, Options* out) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view name = arg;
    std::optional<std::string_view> inline_value;
    if (size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    auto value = [&]() -> std::optional<std::string_view> {
      if (inline_value) return inline_value;
      if (i + 1 < argc) return std::string_view(argv[++i]);
      return std::nullopt;
    };
    auto flag = [&](bool* field) -> std::optional<std::string> {
      if (inline_value) return std::string(name) + " takes no value";
      *field = true;
      return std::nullopt;
    };
    std::optional<std::string> error;
    if (name == "--help" || name == "-h") {
      error = flag(&out->help);
    } else if (name == "--version") {
      error = flag(&out->version);
    } else if (name == "--headless") {
      error = flag(&out->headless);
    } else if (name == "--terminal") {
      error = flag(&out->terminal);
    } else if (name == "--fullscreen") {
      error = flag(&out->fullscreen);
    } else if (name == "--record" || name == "--frames" || name == "--wav" || name == "--trace") {
      std::optional<std::string_view> v = value();
      if (!v || v->empty()) return std::string(name) + " needs a path";
      std::string* field = name == "--record"   ? &out->record_path
                           : name == "--frames" ? &out->frames_dir
                           : name == "--wav"    ? &out->wav_path
                                                : &out->trace_path;
      *field = std::string(*v);
      if (name == "--record" && !(field->ends_with(".mkv") || field->ends_with(".mp4"))) {
        return "--record: the file must end in .mkv or .mp4: " + *field;
      }
    } else if (name == "--machine") {
      std::optional<std::string_view> v = value();
      if (!v) return "--machine needs a name (" + ProfileNames() + ")";
      if (pc::FindProfile(*v) == nullptr) {
        return "--machine: unknown machine '" + std::string(*v) + "' (" + ProfileNames() + ")";
      }
      out->machine = std::string(*v);
    } else if (name == "--memory") {
      std::optional<std::string_view> v = value();
      std::optional<int> kb = v ? ParseInt(*v) : std::nullopt;
      if (!kb || *kb < 1 || *kb > 1024) {
        return "--memory: expected kilobytes from 1 to 1024, got '" +
               std::string(v.value_or("")) + "'";
      }
      out->memory_kb = *kb;
    } else if (name == "--scale") {
      std::optional<std::string_view> v = value();
      std::optional<int> n = v ? ParseInt(*v) : std::nullopt;
      if (!n || *n < 1 || *n > 16) {
        return "--scale: expected a whole number from 1 to 16, got '" +
               std::string(v.value_or("")) + "'";
      }
      out->scale = *n;
    } else if (name == "--sound") {
      std::optional<std::string_view> v = value();
      if (!v || !IsSoundKind(*v)) {
        return "--sound: expected sb1, sb2, sbpro, gus or none, got '" +
               std::string(v.value_or("")) + "'";
      }
      out->sound = std::string(*v);
    } else if (name == "--start-at") {
      std::optional<std::string_view> v = value();
      if (!v) return "--start-at needs a part or a tick";
      std::string why;
      out->start_at = ParseSeekPoint(*v, &why);
      if (!out->start_at) return why;
    } else if (name == "--typed") {
      std::optional<std::string_view> v = value();
      if (!v) return "--typed needs a line";
      out->typed.emplace_back(*v);
    } else {
      return "unknown option '" + std::string(arg) + "' (try --help)";
    }
    if (error) return error;
  }
  // A recording renders the whole show headless, as fast as the machine can.
  if (!out->record_path.empty()) out->headless = true;
  return std::nullopt;
}

std::string HelpText() {
  return "Usage: velmora [OPTIONS]\n"
         "Plays the Velmora demo: the start-up dialogue on this terminal, then the show in a\n"
         "window (in the terminal when there is no display) with its music.\n"
         "\n"
         "  --record FILE     render the whole show headless into a video (.mkv or .mp4)\n"
         "  --frames DIR      write every displayed frame as an indexed PNG plus frames.jsonl\n"
         "  --wav FILE        write the music as the sound card played it\n"
         "  --headless        no window and no sound device; only the files asked for\n"
         "  --terminal        play in the terminal even when a display exists\n"
         "  --machine NAME    machine profile: " + ProfileNames() + "\n"
         "  --sound KIND      sound card: sb1, sb2, sbpro, gus or none\n"
         "                    (default: ULTRASND set means gus, else BLASTER's T field, else sbpro)\n"
         "  --memory KB       conventional memory free for the heap (default 600)\n"
         "  --trace FILE      the timeline as JSON lines\n"
         "  --fullscreen      start the window full screen\n"
         "  --scale N         window size as a multiple of 320 x 240\n"
         "  --start-at PART|tick:N\n"
         "                    reach that point at full speed, then play from there exactly as a\n"
         "                    whole run would: a part by name (RunPlasma, plasma, cube, biglogo3)\n"
         "                    or number 1..14, or a tick of the show's 75 Hz clock, 0..14050\n"
         "                    (tick:4000)\n"
         "  --typed LINE      a keyboard line typed before standard input is read (repeatable)\n"
         "  --help, --version\n"
         "\n"
         "While the show plays, in the window or the terminal:\n"
         "  Space             pause and resume, pictures and music together\n"
         "  Page Down/Up      next / previous part\n"
         "  Right/Left        10 seconds forward / back\n"
         "  Esc, q            quit (exit code 0)\n"
         "  Ctrl-C            stop at once (exit code 130), as closing the window does\n"
         "  F11, Alt+Enter    full screen (window)\n"
         "  F12               screenshot of the current frame into the pictures folder\n"
         "                    (XDG_PICTURES_DIR, else the current folder) (window)\n";
}
