// The command line: the hardware and monitor of the stand-in PC and what the host records.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "host/shared/seek.h"

struct Options {
  std::string record_path;   // --record FILE
  std::string frames_dir;    // --frames DIR
  std::string wav_path;      // --wav FILE
  std::string trace_path;    // --trace FILE
  bool headless = false;     // --headless
  bool terminal = false;     // --terminal
  bool fullscreen = false;   // --fullscreen
  int scale = 0;             // --scale N (0: fit the desktop)
  std::string machine;       // --machine NAME ("" = default profile)
  int memory_kb = 600;       // --memory KB
  std::string sound;         // --sound KIND ("" = as the DOS player would find it)
  std::optional<SeekPoint> start_at;  // --start-at PART|TICK
  std::vector<std::string> typed;     // --typed LINE (repeatable): typed before stdin is read
  bool help = false;
  bool version = false;
};

// Fills `out`; on a bad option returns the one-line message to print.
std::optional<std::string> ParseOptions(int argc, char** argv, Options* out);
std::string HelpText();
