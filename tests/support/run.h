// Running the built executable as a user would, with typed lines on standard input.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "main/sound_dialog.h"
#include "scratch_dir.h"

// The confirmation that lets a run go on without sound, as typed with its Enter.
inline const std::string kTypedConfirmation = std::string(kSilenceConfirmation) + "\n";

struct RunResult {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `exe` with `args`, feeding `input` to standard input, in a scratch folder as the
// working directory when `cwd` is not empty.
RunResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& input, const std::string& cwd = "");

std::string ReadFile(const std::string& path);
// Reads `path` until `text` shows in it; what it held then. When `text` has not shown within
// `timeout` the test fails (not fatally) with a line that names it.
std::string FileOnceItSays(const std::string& path, const std::string& text,
                           std::chrono::milliseconds timeout);

// Starts `argv` (searched on PATH) in a process group of its own, with `env` ("NAME=value")
// added to its environment, standard input from `input_path` and standard output into
// `out_path`, standard error into `out_path` + ".err". Returns at once.
pid_t SpawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::string& out_path, const std::string& input_path = "/dev/null");
// Sends `sig` and waits up to 5 s, then kills; returns the wait status (-1 for no process).
int StopProgram(pid_t pid, int sig);
// Waits up to 5 s for `pid` to end by itself: its wait status, or -1 when it had to be killed.
int AwaitProgram(pid_t pid);
// The path of `program` on PATH, or /usr/bin/`program` when it is on none of it.
std::string Which(const std::string& program);
// Whether `tool` is on PATH.
bool HaveTool(const char* tool);

// An X server of the caller's own: Xvfb on a display number it finds free (so tests side by
// side each have theirs), stopped when the object goes.
class PrivateDisplay {
 public:
  explicit PrivateDisplay(const std::string& screen = "1280x1024x24");
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;
  // ":N", or empty when Xvfb could not start.
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// A PulseAudio server of the caller's own, its files and socket in `dir`, with one null sink
// (velmora_null, 44.1 kHz stereo) whose monitor a recorder can take; stopped when the object
// goes.
class PrivateSoundServer {
 public:
  explicit PrivateSoundServer(const std::string& dir);
  ~PrivateSoundServer();
  PrivateSoundServer(const PrivateSoundServer&) = delete;
  PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;
  // Empty when the server is up, else why it is not (for the skip message).
  const std::string& failure() const { return failure_; }
  // The environment ("NAME=value") that leads a client to the server.
  const std::vector<std::string>& env() const { return env_; }
  // Starts parec on the null sink's monitor, raw 16-bit stereo at 44.1 kHz into `path`, and
  // returns once the server has its stream (so that nothing played afterwards is missed).
  pid_t Record(const std::string& path);

 private:
  pid_t pid_ = -1;
  std::string failure_;
  std::vector<std::string> env_;
};
