// The command line: the hardware and monitor of the stand-in PC and what the host records. The
// options are one table (OptionTable) from which parsing, --help, the manual page and the
// fuzz target's written-out lines all come.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/shared/start_points.h"
#include "pc/machine.h"

// "velmora 1.0.0": the project's one version, given by the build (its CMake project VERSION).
inline constexpr const char* kVersion = "velmora " VELMORA_VERSION;

struct Options {
  std::string record_path;            // --record FILE
  std::string frames_dir;             // --frames DIR
  std::string wav_path;               // --wav FILE
  std::string trace_path;             // --trace FILE
  bool headless = false;              // --headless
  bool terminal = false;              // --terminal
  bool fullscreen = false;            // --fullscreen
  int scale = 0;                      // --scale N (0: fit the desktop)
  std::string machine;                // --machine NAME ("" = default profile)
  int memory_kb = 600;                // --memory KB
  std::string sound;                  // --sound KIND ("" = as the DOS player would find it)
  std::optional<SeekPoint> start_at;  // --start-at PART|TICK
  std::optional<SeekPoint> until;     // --until PART|TICK: where a recording ends
  bool graphics_only = false;         // --graphics-only: a recording of the graphics alone
  std::vector<std::string> typed;     // --typed LINE (repeatable): typed before stdin is read
  bool help = false;
  bool version = false;
  bool operator==(const Options&) const = default;
};

// One option of the command line.
struct OptionEntry {
  std::string_view name = {};         // "--record"
  std::string_view alias = {};        // another spelling ("-h"), or ""
  std::string_view value = {};        // the value's placeholder ("FILE"), "" for a flag
  std::string_view listed_with = {};  // an option --help and the manual name on the same line
  bool listed = true;                 // false: described on the line of another option
  std::string help = {};    // --help's text; each line after the first is indented under it
  std::string manual = {};  // the manual's paragraph (roff)
  // Sets the option from its value (nothing for a flag, or when the command line ends before
  // the value); on a bad or missing value returns the one-line message to print.
  std::optional<std::string> (*set)(std::optional<std::string_view> value, Options* out) = nullptr;
  // The values (one "" for a flag that is set) that give this part of `options` again.
  std::vector<std::string> (*values)(const Options& options) = nullptr;
  // The words a shell completes the value with (a FILE or DIR value completes a path), or none.
  std::vector<std::string> (*choices)() = nullptr;
};

// Every option, in the order --help and the manual list them.
const std::vector<OptionEntry>& OptionTable();

// Fills `out`; on a bad option returns the one-line message to print. "--" ends the options
// (the program takes no other arguments).
std::optional<std::string> ParseOptions(int argc, char** argv, Options* out);
// --help's text, its lines wrapped to `columns` (80, or COLUMNS's value: HelpColumns).
inline constexpr size_t kHelpColumns = 80;
std::string HelpText(size_t columns = kHelpColumns);
// The width --help is wrapped to: a COLUMNS value from 40 to 1000, else 80.
size_t HelpColumns(const char* columns_env);
// The command line, written out in the --name=value form, that parses to `options`.
std::vector<std::string> WrittenOut(const Options& options);

// The stand-in PC `options` ask for (--machine, --memory), its own file at `exe_path`.
pc::MachineConfig MachineFor(const Options& options, std::string exe_path);
