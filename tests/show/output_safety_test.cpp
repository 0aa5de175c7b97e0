// Outputs whose names are set against the user: links planted where the run writes, files named
// like its locks, special files, the program itself, one name for two outputs, a rename that
// fails at the end, a folder of frames that held another run.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "held_run.h"
#include "pty_run.h"
#include "run.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kQuick = {"--headless", "--machine", "386sx16"};

std::vector<std::string> Quick(std::vector<std::string> more) {
  std::vector<std::string> args = kQuick;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The program run by a shell line (`$V` is the program).
RunResult Shell(const std::string& line, const std::string& cwd) {
  return RunProgram("/bin/sh", {"-c", "V=" + std::string(VELMORA_EXE) + "; " + line}, "", cwd);
}

void WriteText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Pictures in a folder of frames, and the pictures its index names.
std::pair<size_t, size_t> PicturesAndListed(const std::string& dir) {
  size_t pictures = 0, listed = 0;
  for (const std::string& name : Names(dir)) pictures += name.ends_with(".png");
  std::string index = ReadFile(dir + "/frames.jsonl");
  for (size_t at = 0; (at = index.find("\"13h\"", at)) != std::string::npos; ++at) ++listed;
  return {pictures, listed};
}

// A link planted at the name the temporary once had (the process id is known to whoever starts
// it) is not followed, and a file named like a lock is nobody's lock.
TEST(OutputSafety, PlantedLinksAndFilesNamedLikeLocksAreLeftAlone) {
  ScratchDir dir;
  WriteText(dir / "victim", "kept\n");
  RunResult r = Shell(
      "ln -s victim a.wav.$$.part; ln -s victim t.jsonl.$$.part; ln -s victim "
      ".a.wav.velmora-lock.x; "
      "exec $V --headless --machine 386sx16 --wav a.wav --trace t.jsonl </dev/null >/dev/null",
      dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(ReadFile(dir / "victim") == "kept\n") << "the link was followed";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "a.wav")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "t.jsonl")));
  EXPECT_GT(fs::file_size(dir / "a.wav"), 44u);

  // A lock's name can never be an output's.
  r = RunProgram(VELMORA_EXE, Quick({"--wav", dir / ".s.wav.velmora-lock"}), "\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "velmora: --wav: " + (dir / ".s.wav.velmora-lock") +
                       ": names ending in .velmora-part or .velmora-lock are the program's own\n");
  // And an output named as a lock once was is kept by the run on the name beside it.
  ASSERT_EQ(RunProgram(VELMORA_EXE, Quick({"--wav", dir / "song.wav.lock"}), "\n").exit_code, 0);
  ASSERT_EQ(RunProgram(VELMORA_EXE, Quick({"--wav", dir / "song.wav"}), "\n").exit_code, 0);
  EXPECT_GT(fs::file_size(dir / "song.wav.lock"), 44u);
  std::vector<std::string> names;
  for (const std::string& name : Names(dir.path())) {
    if (fs::is_symlink(dir / name)) {
      EXPECT_EQ(fs::read_symlink(dir / name), "victim") << name;  // left as planted
    } else {
      names.push_back(name);
    }
  }
  EXPECT_EQ(names,
            (std::vector<std::string>{"a.wav", "song.wav", "song.wav.lock", "t.jsonl", "victim"}));
}

// A FIFO and a device are written to, never replaced; the program and the run's input are never
// outputs; one name is not two outputs of a run.
TEST(OutputSafety, SpecialFilesTheProgramAndOneNameForTwoOutputs) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((dir / "pipe.mkv").c_str(), 0600), 0);
  std::string piped;
  std::thread reader([&] { piped = ReadFile(dir / "pipe"); });
  RunResult r = RunProgram(VELMORA_EXE, Quick({"--wav", dir / "pipe"}), "\n");
  reader.join();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
  ASSERT_GT(piped.size(), 44u);
  EXPECT_EQ(piped.substr(0, 4), "RIFF");
  if (getuid() == 0) {
    ASSERT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    r = RunProgram(VELMORA_EXE, Quick({"--wav", dir / "null", "--trace", "/dev/null"}), "\n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_character_file(dir / "null"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
  }
  // Standard output as the file, redirected or a pipe: the WAV alone goes there, the same bytes
  // as a file's (a pipe's header gives a stream's sizes).
  ASSERT_EQ(RunProgram(VELMORA_EXE, Quick({"--wav", dir / "file.wav"}), "\n").exit_code, 0);
  r = Shell(
      "echo | $V --headless --machine 386sx16 --wav /dev/stdout >out.wav && "
      "echo | $V --headless --machine 386sx16 --wav /dev/stdout | cat >piped.wav",
      dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(ReadFile(dir / "out.wav") == ReadFile(dir / "file.wav"));
  std::string streamed = ReadFile(dir / "piped.wav");
  EXPECT_EQ(streamed.size(), fs::file_size(dir / "file.wav"));
  EXPECT_EQ(streamed.substr(0, 8), std::string("RIFF\xff\xff\xff\xff"));
  EXPECT_TRUE(streamed.substr(44) == ReadFile(dir / "file.wav").substr(44));
  for (const char* name : {"file.wav", "out.wav", "piped.wav"}) fs::remove(dir / name);

  fs::create_symlink(VELMORA_EXE, dir / "velmora");
  WriteText(dir / "typed.txt", "\n");
  struct Case {
    std::string line, message;
  } cases[] = {
      {"exec $V --headless --wav velmora", "velmora: --wav: velmora is the program itself\n"},
      {"exec $V --headless --trace " + std::string(VELMORA_EXE),
       "velmora: --trace: " + std::string(VELMORA_EXE) + " is the program itself\n"},
      {"exec $V --headless --trace typed.txt <typed.txt",
       "velmora: --trace: typed.txt is the run's standard input\n"},
      // The same file by the names under /dev and /proc, and the input itself when it is a pipe.
      {"exec $V --headless --trace /dev/stdin <typed.txt",
       "velmora: --trace: /dev/stdin is the run's standard input\n"},
      {"exec $V --headless --trace /proc/thread-self/fd/0 <typed.txt",
       "velmora: --trace: /proc/thread-self/fd/0 is the run's standard input\n"},
      {"exec $V --headless --wav /proc/self/cwd/typed.txt <typed.txt",
       "velmora: --wav: /proc/self/cwd/typed.txt is the run's standard input\n"},
      {"echo | exec $V --headless --trace /dev/fd/0",
       "velmora: --trace: /dev/fd/0 is the run's standard input\n"},
      {"exec $V --headless --wav x --trace x",
       "velmora: --wav: x is also the --trace output of this run\n"},
      {"exec $V --headless --frames fr --trace fr/frames.jsonl",
       "velmora: --trace: fr/frames.jsonl is inside the --frames folder of this run\n"},
      {"exec $V --headless --record pipe.mkv",
       "velmora: --record: cannot write pipe.mkv: it is not a regular "
       "file (the output is renamed into place when complete)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    r = Shell(c.line + " >/dev/null", dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.message);
  }
  EXPECT_TRUE(fs::is_symlink(dir / "velmora"));
  EXPECT_EQ(ReadFile(dir / "typed.txt"), "\n");
  EXPECT_EQ(Names(dir.path()),
            (std::vector<std::string>{"null", "pipe", "pipe.mkv", "typed.txt", "velmora"}));
}

// The last rename fails (a folder appeared under the trace's name): the outputs renamed before
// it are taken back, and what their names held before is there again.
TEST(OutputSafety, ARenameThatFailsTakesBackTheOnesBefore) {
  ScratchDir dir;
  WriteText(dir / "m.wav", "the old sound\n");
  fs::create_directory(dir / "fr");
  WriteText(dir / "fr/frames.jsonl", "the old index\n");
  {
    HeldRun run(dir, {"--machine", "386sx16", "--wav", dir / "m.wav", "--frames", dir / "fr",
                      "--trace", dir / "t.jsonl"});
    ASSERT_TRUE(run.Claimed(dir / ".t.jsonl.velmora-lock"));
    fs::create_directories(dir / "t.jsonl/in the way");
    EXPECT_EQ(run.Finish(), 1);
  }
  std::string err = ReadFile(dir / "held.out.err");
  const std::string said =
      "velmora: --trace: cannot write " + (dir / "t.jsonl") + ": Is a directory\n";
  EXPECT_NE(err.find(said), std::string::npos) << err;
  EXPECT_EQ(err.find(said), err.rfind(said)) << "said twice: " << err;
  EXPECT_EQ(ReadFile(dir / "m.wav"), "the old sound\n");
  EXPECT_EQ(Names(dir / "fr"), std::vector<std::string>{"frames.jsonl"});
  EXPECT_EQ(ReadFile(dir / "fr/frames.jsonl"), "the old index\n");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"fr", "held.out", "held.out.err", "keys",
                                                         "m.wav", "t.jsonl"}));
}

// A folder that holds an earlier run holds only the new one's frames afterwards; a run that
// does not finish leaves the earlier one whole.
TEST(OutputSafety, AFolderOfFramesHoldsOneRunWhole) {
  ScratchDir dir;
  const std::string fr = dir / "fr";
  ASSERT_EQ(RunProgram(VELMORA_EXE, {"--headless", "--machine", "pentium133", "--frames", fr}, "\n")
                .exit_code,
            0);
  auto [first_pictures, first_listed] = PicturesAndListed(fr);
  ASSERT_EQ(first_pictures, first_listed);
  ASSERT_EQ(RunProgram(VELMORA_EXE, Quick({"--frames", fr}), "\n").exit_code, 0);
  auto [pictures, listed] = PicturesAndListed(fr);
  EXPECT_NE(listed, first_listed) << "two machines that give the same frames";
  EXPECT_EQ(pictures, listed);
  std::string index = ReadFile(fr + "/frames.jsonl");
  {
    HeldRun stopped(dir, {"--machine", "386sx16", "--frames", fr});
    ASSERT_TRUE(stopped.Claimed(fr + "/.velmora-frames-lock"));
    stopped.Stop(SIGTERM);
  }
  EXPECT_EQ(ReadFile(fr + "/frames.jsonl"), index);
  for (const std::string& name : Names(fr)) {
    EXPECT_TRUE(name == "frames.jsonl" || name.ends_with(".png")) << name;
  }
  EXPECT_EQ(PicturesAndListed(fr), std::make_pair(pictures, listed));
}

TEST(OutputSafety, WriteErrorsOnStandardOutputFailTheRun) {
  ScratchDir dir;
  for (const char* line : {"exec $V --help >/dev/full", "exec $V --version >/dev/full"}) {
    SCOPED_TRACE(line);
    RunResult r = Shell(line, dir.path());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "velmora: standard output: No space left on device\n");
  }
}

// Files in a folder of frames that no run of the program wrote stay, even those named like its
// pictures: only the earlier run's index and the pictures it names are replaced.
TEST(OutputSafety, AFolderOfFramesKeepsWhatNoRunWrote) {
  ScratchDir dir;
  const std::string fr = dir / "fr";
  ASSERT_EQ(RunProgram(VELMORA_EXE, Quick({"--frames", fr}), "\n").exit_code, 0);
  for (bool earlier_run : {true, false}) {
    SCOPED_TRACE(earlier_run ? "beside an earlier run" : "in a folder of the user's alone");
    if (!earlier_run) fs::remove_all(fr), fs::create_directory(fr);
    WriteText(fr + "/frame_999999.png", "the user's\n");
    ASSERT_EQ(RunProgram(VELMORA_EXE, Quick({"--frames", fr}), "\n").exit_code, 0);
    EXPECT_EQ(ReadFile(fr + "/frame_999999.png"), "the user's\n");
    auto [pictures, listed] = PicturesAndListed(fr);
    EXPECT_EQ(pictures, listed + 1);
  }
}

// Every regular file is replaced whole, wherever it lives and by whatever name it is reached
// (/dev/shm, the links under /proc): a new name there is made, an old file stays whole when the
// run is stopped; only FIFOs, devices and standard output are written to directly.
TEST(OutputSafety, FilesUnderDevAndProcAreReplacedWhole) {
  ScratchDir dir;
  const std::string old_text = "the user's own file, longer than nothing\n";
  WriteText(dir / "victim.txt", old_text);
  RunResult r = Shell(
      "echo | exec $V --headless --machine 386sx16 --trace "
      "/proc/self/cwd/victim.txt >/dev/null",
      dir.path());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::string trace = ReadFile(dir / "victim.txt");
  EXPECT_TRUE(trace.starts_with("{\"event\":")) << trace.substr(0, 80);
  EXPECT_EQ(trace.find("user's own"), std::string::npos) << "the old tail is left";
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"victim.txt"});

  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm here";
  const std::string shm = "/dev/shm/velmora-test-" + std::to_string(getpid());
  fs::create_directory(shm);
  // Removed however the test ends: /dev/shm outlives the test's scratch folders.
  struct Removed {
    std::string path;
    ~Removed() { fs::remove_all(path); }
  } removed{shm};
  const std::string fresh = shm + "/new.wav", old = shm + "/old.wav";
  EXPECT_EQ(RunProgram(VELMORA_EXE, Quick({"--wav", fresh}), "\n").exit_code, 0);
  EXPECT_EQ(ReadFile(fresh).substr(0, 4), "RIFF");
  WriteText(old, old_text);
  {
    HeldRun stopped(dir, {"--machine", "386sx16", "--wav", old});
    ASSERT_TRUE(stopped.Claimed(shm + "/.old.wav.velmora-lock"));
    EXPECT_EQ(stopped.Stop(SIGTERM), 128 + SIGTERM);
  }
  EXPECT_EQ(ReadFile(old), old_text);
  EXPECT_EQ(Names(shm), (std::vector<std::string>{"new.wav", "old.wav"}));
}

// Sound onto a terminal is refused with one line; the trace, which is text, may go there.
TEST(OutputSafety, BinaryIsNeverWrittenOntoATerminal) {
  ScratchDir dir;
  PtyRun run(dir.path(), Quick({"--wav", "/dev/stdout"}));
  ASSERT_TRUE(run.started());
  EXPECT_EQ(run.WaitExit(std::chrono::seconds(20)), 1);
  EXPECT_EQ(run.Output(),
            "velmora: --wav: cannot write /dev/stdout: it is a terminal (send it to a file or a "
            "pipe)\r\n");
  PtyRun text(dir.path(), Quick({"--trace", "/dev/stdout", "--typed", ""}));
  EXPECT_EQ(text.WaitExit(std::chrono::seconds(20)), 0);
  EXPECT_NE(text.Output().find("{\"event\":\"reset\""), std::string::npos) << text.Output();
}

}  // namespace
