// Bad input on the built executable: a damaged tail, the worst lines at either prompt, too
// little memory for each allocation of the show, outputs that cannot be written, and Ctrl-C.
// Each case ends with one clear line and the right exit code, leaving nothing half-written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "main/tail_marker.h"
#include "run.h"
#include "wait_until.h"

namespace {

namespace fs = std::filesystem;

// The built program split at its tail: the program's own bytes, the picture, the module.
struct Pieces {
  std::string program, picture, module;
};

Pieces SplitExecutable() {
  std::string whole = ReadFile(VELMORA_EXE);
  std::string zero_and_marker =
      std::string(1, '\0') +
      std::string(reinterpret_cast<const char*>(TailMarker), kTailMarkerBytes);
  size_t at = whole.find(zero_and_marker);
  Pieces p;
  if (at == std::string::npos) return p;
  p.program = whole.substr(0, at + zero_and_marker.size());
  p.picture = whole.substr(p.program.size(), kTailPictureBytes);
  p.module = whole.substr(p.program.size() + kTailPictureBytes);
  return p;
}

std::string WriteProgram(const std::string& dir, const std::string& bytes) {
  std::string path = dir + "/velmora";
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  chmod(path.c_str(), 0755);
  return path;
}

std::string LastLine(std::string out) {
  if (!out.empty() && out.back() == '\n') out.pop_back();
  size_t start = out.rfind('\n');
  return start == std::string::npos ? out : out.substr(start + 1);
}

uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// A WAV left under its name must be whole: both sizes of its header match the file.
void ExpectNoneOrCompleteWav(const std::string& path) {
  if (!fs::exists(path)) return;
  std::string b = ReadFile(path);
  ASSERT_GE(b.size(), 44u) << path;
  EXPECT_EQ(b.substr(0, 4), "RIFF");
  EXPECT_EQ(Le32(b, 4), b.size() - 8);
  EXPECT_EQ(b.substr(36, 4), "data");
  EXPECT_EQ(Le32(b, 40), b.size() - 44);
}

std::vector<std::string> TraceLinesWith(const std::string& trace, const std::string& what) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < trace.size()) {
    size_t end = trace.find('\n', at);
    if (end == std::string::npos) end = trace.size();
    std::string line = trace.substr(at, end - at);
    if (line.find(what) != std::string::npos) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

bool Printable(const std::string& out) {
  for (char c : out) {
    auto b = static_cast<uint8_t>(c);
    if (b >= 0x7F || (b < 0x20 && c != '\n')) return false;
  }
  return true;
}

// --- A damaged tail --------------------------------------------------------------------

TEST(BadInput, DamagedTailEndsWithOneLineOrPlaysThrough) {
  Pieces p = SplitExecutable();
  ASSERT_FALSE(p.module.empty());
  std::mt19937 garbage_source(1994);
  std::string garbage(p.module.size(), '\0');
  for (char& c : garbage) c = static_cast<char>(garbage_source());
  struct Case {
    const char* name;
    std::string tail;  // what follows the zero byte and the marker
    bool sound;        // Sound Blaster Pro (Enter at the rate prompt), else none
    const char* last;  // the last line, or nullptr for the closing box
  } cases[] = {
      {"picture cut short, silent", p.picture.substr(0, 10'000), false, nullptr},
      {"picture cut short", p.picture.substr(0, 10'000), true, "Loading module - Disk error"},
      {"no module", p.picture, true, "Loading module - Disk error"},
      {"module cut inside its header", p.picture + p.module.substr(0, 600), true,
       "Loading module - Disk error"},
      {"module of zeros", p.picture + std::string(p.module.size(), '\0'), true,
       "Loading module - Disk error"},
      {"module of garbage", p.picture + garbage, true, "Loading module - Disk error"},
      {"module cut in half", p.picture + p.module.substr(0, p.module.size() / 2), true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir_scratch;
    std::string dir = dir_scratch.path();
    std::string exe = WriteProgram(dir, p.program + c.tail);
    std::vector<std::string> args = {"--headless", "--sound", c.sound ? "sbpro" : "none"};
    if (c.sound) args.insert(args.end(), {"--wav", dir + "/music.wav"});
    RunResult r = RunProgram(exe, args, c.sound ? "\n" : kTypedConfirmation);
    EXPECT_EQ(r.exit_code, 0);
    if (c.last != nullptr) {
      // The show's own early end: the music asked for is not written, and a line says so.
      EXPECT_EQ(LastLine(r.out), c.last) << r.out;
      EXPECT_EQ(r.out.find("Initializing high-resolution timer"), std::string::npos);
      EXPECT_EQ(r.err, c.sound ? "velmora: --wav: " + dir +
                                     "/music.wav was not written: the show stopped at start-up\n"
                               : "");
      EXPECT_FALSE(fs::exists(dir + "/music.wav"));
    } else {
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(LastLine(r.out), "Btw, set your system clock..") << r.out;
      ExpectNoneOrCompleteWav(dir + "/music.wav");
    }
  }
}

// --- The prompts ---------------------------------------------------------------------------

TEST(BadInput, EndOfInputLongLinesAndOtherBytesAtEitherPrompt) {
  const std::string long_line = std::string(10'000, '7') + "\n";
  const std::string long_confirmation =
      kTypedConfirmation.substr(0, kTypedConfirmation.size() - 1) +
      std::string(10'000 - kTypedConfirmation.size() + 1, ' ') + "\n";
  const char kOtherBytes[] = "X EPGW \xC3\x89\xFF\x80\x01\x1B[2J\0 !\n";
  const std::string other_bytes(kOtherBytes, sizeof kOtherBytes - 1);
  struct Case {
    const char* name;
    bool rate_prompt;  // Sound Blaster Pro: the rate prompt; else the silence confirmation
    std::string input;
    int player_inits;  // at the rate prompt: a second PlayerInit unless the line is empty
  } cases[] = {
      {"end of input at the confirmation", false, "", 0},
      {"10,000 characters at the confirmation", false, long_line, 0},
      {"the confirmation and 9,963 blanks", false, long_confirmation, 0},
      {"other bytes at the confirmation", false, other_bytes, 0},
      {"end of input at the rate prompt", true, "", 1},
      {"10,000 digits at the rate prompt", true, long_line, 2},
      {"other bytes at the rate prompt", true, other_bytes, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir_scratch;
    std::string dir = dir_scratch.path();
    std::string trace = dir + "/trace.jsonl";
    RunResult r = RunProgram(
        VELMORA_EXE, {"--headless", "--sound", c.rate_prompt ? "sbpro" : "none", "--trace", trace},
        c.input);
    EXPECT_EQ(r.exit_code, 0);
    // Not the confirmation: one line after the show's text says what it wanted.
    if (c.rate_prompt) {
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_TRUE(r.err.starts_with("velmora: the show ended because ")) << r.err;
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
      EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
    }
    // What was typed is echoed cut to 80 characters, anything outside plain ASCII as "?".
    EXPECT_TRUE(Printable(r.out)) << r.out;
    if (c.rate_prompt) {
      EXPECT_EQ(LastLine(r.out), "Btw, set your system clock..") << r.out;
      EXPECT_EQ(TraceLinesWith(ReadFile(trace), "\"PlayerInit\"").size(),
                static_cast<size_t>(c.player_inits));
    } else {
      // Not the confirmation: the program ends right after the line, with nothing changed.
      std::string last = LastLine(r.out);
      EXPECT_TRUE(last.starts_with(">")) << r.out;
      EXPECT_LE(last.size(), 81u);
      EXPECT_EQ(r.out.find("Initializing high-resolution timer"), std::string::npos);
    }
  }
}

// --- Too little memory ----------------------------------------------------------------------

// What a heap block costs: its size in whole 16-byte paragraphs and one paragraph of header.
size_t Block(size_t bytes) { return (bytes + 15) / 16 * 16 + 16; }

// The part of a 31-sample module the player keeps in conventional memory (the samples go to
// expanded memory): header, order list and signature, then every pattern the order list names.
size_t SongBytes(const std::string& module) {
  constexpr size_t kOrders = 952, kPatterns = 1'084, kChannels = 8;
  if (module.size() < kPatterns) return module.size();
  size_t patterns = 0;
  for (size_t i = 0; i < 128; ++i) {
    patterns =
        std::max(patterns, static_cast<size_t>(static_cast<uint8_t>(module[kOrders + i])) + 1);
  }
  return std::min(module.size(), kPatterns + patterns * 64 * 4 * kChannels);
}

TEST(BadInput, TooLittleMemoryForEachAllocationOfTheShow) {
  const std::string module = SplitExecutable().module;
  ASSERT_EQ(module.substr(1'080, 4), "8CHN");
  const size_t screen = Block(64'000), pool = Block(34'816), picture = Block(kTailPictureBytes);
  const size_t trail = Block(8'192 * 4), sphere = Block(16'000), music = Block(SongBytes(module));
  // The credits' two buffers (2 x 16,000 bytes) come after the point trail (32,768 bytes) has
  // been given back and take less than it did: a heap that held the trail holds them too.
  struct Case {
    const char* what;  // the allocation that fails, as the error line names it
    bool sound;
    size_t held;   // live when it is asked for: every earlier request was met
    size_t asked;  // live if it were met
  } cases[] = {
      {"the off-screen frame", false, 1'024, screen},
      {"the particle pool", false, screen, screen + pool},
      {"the module", true, screen + pool, screen + pool + music},
      {"the opening picture", false, screen + pool, screen + pool + picture},
      {"the point trail", false, screen + pool + picture, screen + pool + trail},
      {"the point trail", true, screen + pool + music + picture, screen + pool + music + trail},
      // The ending's eight buffers come after the particle pool's release.
      {"a sphere trail", false, screen + pool + trail, screen + 5 * sphere},
      {"a sphere trail", false, screen + 7 * sphere, screen + 8 * sphere},
  };
  for (const Case& c : cases) {
    ASSERT_LT(c.held + 1'024, c.asked) << c.what;
    const size_t kb = (c.held + c.asked) / 2 / 1'024;
    SCOPED_TRACE(std::string(c.what) + " at --memory " + std::to_string(kb));
    ScratchDir dir_scratch;
    std::string dir = dir_scratch.path();
    std::vector<std::string> args = {
        "--headless",         "--memory", std::to_string(kb),        "--trace",
        dir + "/trace.jsonl", "--sound",  c.sound ? "sbpro" : "none"};
    if (c.sound) args.insert(args.end(), {"--wav", dir + "/music.wav"});
    RunResult r = RunProgram(VELMORA_EXE, args, c.sound ? "\n" : kTypedConfirmation);
    // The run did not finish: no music under its name, and the trace kept with a last line
    // that says how the run ended.
    EXPECT_FALSE(fs::exists(dir + "/music.wav"));
    std::string trace = ReadFile(dir + "/trace.jsonl");
    std::string wav_note = "velmora: --wav: " + dir + "/music.wav was not written: ";
    std::vector<std::string> unfinished = TraceLinesWith(trace, "\"event\":\"unfinished\"");
    ASSERT_EQ(unfinished.size(), 1u);
    EXPECT_TRUE(trace.ends_with(unfinished.back() + "\n"));
    if (std::string(c.what) == "the module") {
      // The player's own answer: the dialogue's message and the show's exit code 0.
      EXPECT_EQ(r.exit_code, 0);
      EXPECT_EQ(LastLine(r.out), "Loading module - Low memory allocation error") << r.out;
      EXPECT_EQ(r.err, wav_note + "the show stopped at start-up\n");
      EXPECT_NE(unfinished.back().find("\"name\":\"the show stopped at start-up\""),
                std::string::npos);
      continue;
    }
    EXPECT_EQ(r.err, c.sound ? wav_note + "runtime error 203\n" : "");
    EXPECT_NE(unfinished.back().find("\"name\":\"runtime error 203\""), std::string::npos);
    EXPECT_EQ(r.exit_code, 203);
    EXPECT_EQ(LastLine(r.out), std::string("Runtime error 203: heap overflow (") + c.what + ")")
        << r.out;
    EXPECT_EQ(r.out.find("Btw, set your system clock.."), std::string::npos);
    // Text mode is back, and a playing card was stopped and closed before the line.
    std::vector<std::string> modes = TraceLinesWith(trace, "\"event\":\"mode\"");
    if (!modes.empty()) {
      EXPECT_NE(modes.back().find("\"name\":\"text\""), std::string::npos);
    }
    if (c.sound) {
      EXPECT_EQ(TraceLinesWith(trace, "\"PlayerStop\"").size(), 1u);
      EXPECT_EQ(TraceLinesWith(trace, "\"PlayerClose\"").size(), 1u);
    }
  }
}

// --- Outputs that cannot be written ------------------------------------------------------

TEST(BadInput, OutputsThatCannotBeWrittenFailBeforeTheShow) {
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  std::string file = dir + "/a-file";
  std::ofstream(file) << "kept\n";
  fs::create_directory(dir + "/a-folder");
  struct Case {
    std::vector<std::string> args;
    const char* path;  // the path the line names
  } cases[] = {
      {{"--frames", "/nonexistent/dir/frames"}, "/nonexistent/dir/frames"},
      {{"--frames", file}, file.c_str()},
      {{"--frames", file + "/frames"}, "/frames"},
      {{"--wav", "/nonexistent/dir/music.wav"}, "/nonexistent/dir/music.wav"},
      {{"--wav", dir + "/a-folder"}, "a-folder"},
      {{"--trace", dir + "/a-folder"}, "a-folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args = {"--headless", "--sound", "sbpro"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunProgram(VELMORA_EXE, args, "\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("velmora: ")) << r.err;
    EXPECT_NE(r.err.find(c.path), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
  // Nothing was made or changed beside them.
  EXPECT_EQ(ReadFile(file), "kept\n");
  EXPECT_TRUE(fs::is_empty(dir + "/a-folder"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST(BadInput, AFrameThatCannotBeWrittenLeavesNoIndex) {
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  // A folder where frame 100 would go stands in for a disk that fills up during the show.
  fs::create_directories(dir + "/frames/frame_000100.png");
  RunResult r =
      RunProgram(VELMORA_EXE, {"--headless", "--sound", "none", "--frames", dir + "/frames"},
                 kTypedConfirmation);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "velmora: --frames: cannot write " + dir +
                       "/frames/frame_000100.png: Is a directory\n");
  // Nothing of the run is left: no index, no picture, no folder of its own.
  for (const auto& entry : fs::directory_iterator(dir + "/frames")) {
    EXPECT_EQ(entry.path().filename(), "frame_000100.png");
  }
}

// --- Ctrl-C ------------------------------------------------------------------------------

// Starts the program with `input` on a standard input that stays open, waits until its
// standard output shows `mark` (a prompt: text goes out when input is awaited), then
// `delay_ms` more (or, with `ready`, until it says so), and sends `sig`. Returns the exit code
// (128 + signal when it was killed by one); -1 when the mark never came.
int InterruptAt(const std::vector<std::string>& args, const std::string& input,
                const std::string& mark, int delay_ms, std::string* out, int sig = SIGINT,
                const std::function<bool()>& ready = nullptr, const std::string& err_path = "") {
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) || pipe(out_pipe)) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    // A crash leaves no core file behind.
    struct rlimit no_core {};
    setrlimit(RLIMIT_CORE, &no_core);
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    if (!err_path.empty()) {
      int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(err, 2);
      close(err);
    }
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
    std::vector<char*> argv{const_cast<char*>(VELMORA_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VELMORA_EXE, argv.data());
    _exit(127);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (!input.empty()) (void)!write(in_pipe[1], input.data(), input.size());
  char buf[4096];
  bool seen = false;
  while (!seen) {
    ssize_t n = read(out_pipe[0], buf, sizeof buf);
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
    seen = out->find(mark) != std::string::npos;
  }
  if (seen) {
    if (ready) {
      EXPECT_TRUE(WaitUntil("the moment for the signal", std::chrono::seconds(10), ready,
                            std::chrono::milliseconds(5)));
    } else {
      // On purpose: the signal comes this long after the mark, at the prompt or in the show.
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    }
    kill(pid, sig);
  }
  for (ssize_t n; (n = read(out_pipe[0], buf, sizeof buf)) > 0;)
    out->append(buf, static_cast<size_t>(n));
  close(in_pipe[1]);
  close(out_pipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!seen) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Every signal that ends a run, and a crash: its exit code is 128 + its number, nothing of the
// run is left, neither under the names asked for nor under temporary names, and a line for each
// output says it was not written.
TEST(BadInput, SignalsLeaveNothingHalfWritten) {
  struct Case {
    const char* name;
    int sig;
    std::string input;
    const char* mark;
    int delay_ms;
    int frames;  // with --frames: the signal comes once this many pictures are written
  } cases[] = {
      {"Ctrl-C at the rate prompt", SIGINT, "", "[8000-22000] >", 100, 0},
      {"Ctrl-C early in the show", SIGINT, "\n", "[8000-22000] >", 50, 0},
      {"Ctrl-C while writing the first frames", SIGINT, "\n", "[8000-22000] >", 0, 10},
      {"Ctrl-C while writing frames later on", SIGINT, "\n", "[8000-22000] >", 0, 3'000},
      {"SIGTERM", SIGTERM, "\n", "[8000-22000] >", 0, 500},
      {"SIGHUP", SIGHUP, "\n", "[8000-22000] >", 0, 500},
      {"SIGQUIT", SIGQUIT, "\n", "[8000-22000] >", 0, 500},
      {"SIGUSR1", SIGUSR1, "\n", "[8000-22000] >", 0, 500},
      {"SIGUSR2", SIGUSR2, "\n", "[8000-22000] >", 0, 500},
      {"SIGALRM", SIGALRM, "\n", "[8000-22000] >", 0, 500},
      {"SIGPIPE", SIGPIPE, "\n", "[8000-22000] >", 0, 500},
      // A crash ends by its own signal, raised again after the same clean-up.
      {"a crash (SIGSEGV)", SIGSEGV, "\n", "[8000-22000] >", 0, 500},
      {"a crash (SIGBUS)", SIGBUS, "\n", "[8000-22000] >", 0, 500},
      {"a crash (SIGABRT)", SIGABRT, "\n", "[8000-22000] >", 0, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::vector<std::string> args = {"--headless",        "--sound", "sbpro",          "--trace",
                                     dir / "trace.jsonl", "--wav",   dir / "music.wav"};
    std::function<bool()> ready;
    if (c.frames > 0) {
      args.insert(args.end(), {"--frames", dir / "frames"});
      // The pictures wait in the run's own folder inside the one asked for.
      ready = [&] {
        std::error_code ignored;
        for (const auto& part : fs::directory_iterator(dir / "frames", ignored)) {
          auto pictures =
              std::distance(fs::directory_iterator(part.path(), ignored), fs::directory_iterator());
          if (pictures >= c.frames) return true;
        }
        return false;
      };
    }
    std::string out;
    ScratchDir errors;
    EXPECT_EQ(InterruptAt(args, c.input, c.mark, c.delay_ms, &out, c.sig, ready, errors / "err"),
              128 + c.sig)
        << out;
    // What was not written, each output by its name (the pictures only when asked for).
    std::string err = ReadFile(errors / "err");
    std::vector<std::pair<std::string, std::string>> outputs = {{"--trace", "trace.jsonl"},
                                                                {"--wav", "music.wav"}};
    if (c.frames > 0) outputs.push_back({"--frames", "frames"});
    for (const auto& [option, name] : outputs) {
      std::string line = "velmora: " + option + ": " + (dir / name) +
                         " was not written: stopped by SIG" + sigabbrev_np(c.sig) + "\n";
      EXPECT_NE(err.find(line), std::string::npos) << line << "in:\n" << err;
    }
    EXPECT_EQ(out.find("Btw, set your system clock.."), std::string::npos) << out;
    // The folder the run made for its frames goes too: nothing at all is left.
    EXPECT_TRUE(fs::is_empty(dir.path())) << fs::directory_iterator(dir.path())->path();
  }
}

// A closed standard output (the reader of a pipe gone) stops the run as its signal does.
TEST(BadInput, ClosedStandardOutputStopsTheRunCleanly) {
  ScratchDir dir;
  std::string command = std::string("printf '\\n' | ") + VELMORA_EXE +
                        " --headless --sound sbpro --wav " + (dir / "music.wav") + " --frames " +
                        (dir / "frames") + " | head -c 1 >/dev/null; echo ${PIPESTATUS[1]}";
  RunResult r = RunProgram("/bin/bash", {"-c", command}, "");
  EXPECT_EQ(r.out, std::to_string(128 + SIGPIPE) + "\n") << r.err;
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The sound into a pipe whose reader goes away: the run ends as a program writing into a closed
// pipe does, by SIGPIPE, with no line about the pipe; a file of the same run was not written,
// and says so.
TEST(BadInput, AClosedPipeUnderTheSoundEndsTheRunBySigpipeWithoutALine) {
  ScratchDir dir;
  for (bool with_trace : {false, true}) {
    SCOPED_TRACE(with_trace ? "with a trace" : "the sound alone");
    std::string trace = dir / "trace.jsonl";
    std::string command = std::string(VELMORA_EXE) + " --headless --sound sbpro --wav /dev/stdout" +
                          (with_trace ? " --trace " + trace : "") + " </dev/null 2>" +
                          (dir / "err") + " | head -c 100 >/dev/null; echo ${PIPESTATUS[0]}";
    RunResult r = RunProgram("/bin/bash", {"-c", command}, "");
    EXPECT_EQ(r.out, std::to_string(128 + SIGPIPE) + "\n");
    std::string said =
        with_trace ? "velmora: --trace: " + trace + " was not written: stopped by SIGPIPE\n" : "";
    EXPECT_EQ(ReadFile(dir / "err"), said);
    EXPECT_FALSE(fs::exists(trace));
  }
}

}  // namespace
