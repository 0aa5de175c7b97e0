// The outputs under an unkind environment: two runs at the same names, a disk that fills up, an
// encoder that dies. One complete file or none, never a mixed or torn one, and a line that says
// what happened.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "full_disk.h"
#include "held_run.h"
#include "main/sound_dialog.h"
#include "run.h"

namespace fs = std::filesystem;

namespace {

void WriteText(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

TEST(Outputs, ASecondRunAtTheSameNamesIsRefusedAndTheFirstCompletes) {
  ScratchDir dir;
  HeldRun first(dir,
                {"--sound", "sbpro", "--wav", dir / "m.wav", "--trace", dir / "t.jsonl", "--frames",
                 dir / "fr"},
                "first");
  ASSERT_TRUE(first.Claimed(dir / "fr/.velmora-frames-lock"));
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--wav", dir / "m.wav"},
       "velmora: --wav: " + (dir / "m.wav") + " is being written by another run\n"},
      {{"--trace", dir / "t.jsonl"},
       "velmora: --trace: " + (dir / "t.jsonl") + " is being written by another run\n"},
      {{"--frames", dir / "fr"},
       "velmora: --frames: " + (dir / "fr") + " is being written by another run\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--sound", "gus"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = RunProgram(VELMORA_EXE, args, "");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.message);
    EXPECT_EQ(r.out, "");
  }
  ASSERT_EQ(first.Finish(), 0) << ReadFile(dir / "first.out.err");
  // The first run's outputs, whole, and nothing else beside them.
  std::string wav = ReadFile(dir / "m.wav");
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav[22], 2);  // the Sound Blaster Pro's stereo, not the second run's UltraSound
  EXPECT_TRUE(ReadFile(dir / "t.jsonl")
                  .ends_with("\"name\":\"text\",\"time_ns\":188618812351,\"tick\":14050}\n"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.path()))
    names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"first.out", "first.out.err", "fr", "keys", "m.wav",
                                             "t.jsonl"}));
  size_t pictures = 0;
  for (const auto& entry : fs::directory_iterator(dir / "fr")) {
    std::string name = entry.path().filename();
    EXPECT_TRUE(name == "frames.jsonl" || (name.starts_with("frame_") && name.ends_with(".png")))
        << name;
    pictures += name.ends_with(".png");
  }
  EXPECT_EQ(pictures, 13'129u);
}

// Two runs started together whose outputs meet in one folder: a folder of frames and a file in
// it, or two files beside each other. Of the first pair one is refused and the other runs (or
// both run, one after the other), never both refused; the second pair never meet.
TEST(Outputs, TwoRunsStartedTogetherAtOneFolderNeverBothRefuse) {
  ScratchDir dir;
  const std::string fr = dir / "fr";
  fs::create_directory(fr);
  struct Case {
    const char* name;
    std::vector<std::string> first, second;
    bool both_run;
  } cases[] = {
      {"frames and a trace in their folder",
       {"--frames", fr},
       {"--trace", fr + "/frames.jsonl"},
       false},
      {"two files in one folder", {"--trace", fr + "/a.jsonl"}, {"--trace", fr + "/b.jsonl"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < 100; ++round) {
      // Without a card the show ends at its first prompt, its input empty.
      pid_t runs[2];
      for (int i = 0; i < 2; ++i) {
        std::vector<std::string> argv = {VELMORA_EXE, "--headless", "--sound", "none"};
        argv.insert(argv.end(), (i == 0 ? c.first : c.second).begin(),
                    (i == 0 ? c.first : c.second).end());
        runs[i] = SpawnProgram(argv, {}, dir / (i == 0 ? "first.out" : "second.out"));
      }
      int refused = 0;
      for (pid_t run : runs) {
        int status = AwaitProgram(run);
        refused += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
      ASSERT_LT(refused, c.both_run ? 1 : 2)
          << "round " << round << ":\n"
          << ReadFile(dir / "first.out.err") << ReadFile(dir / "second.out.err");
    }
    // Nothing of the runs' claims is left (the trace of a run that stopped at its prompt is).
    for (const auto& entry : fs::directory_iterator(fr)) {
      std::string name = entry.path().filename();
      EXPECT_FALSE(name.ends_with("-lock") || name.ends_with("-part")) << name;
    }
  }
}

// The recorder too: a second run is refused while the first records; the first, stopped by
// SIGTERM, stops its encoder and leaves nothing.
TEST(Outputs, ARecordingIsClaimedAndASignalLeavesNothingOfIt) {
  ScratchDir dir;
  {
    HeldRun held(dir, {"--sound", "sbpro", "--record", dir / "r.mkv"}, "first");
    ASSERT_TRUE(held.Claimed(dir / ".r.mkv.velmora-lock"));
    RunResult r =
        RunProgram(VELMORA_EXE, {"--record", dir / "r.mkv", "--sound", "none"}, kTypedConfirmation);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "velmora: --record: " + (dir / "r.mkv") + " is being written by another run\n");
    EXPECT_EQ(held.Stop(SIGTERM), 128 + SIGTERM);
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    std::string name = entry.path().filename();
    if (!name.starts_with("first.out") && name != "keys") left.push_back(name);
  }
  EXPECT_TRUE(left.empty()) << left.front();
}

// A run that is killed outright leaves its lock behind: the kernel let it go with the process,
// and the next run takes it over.
TEST(Outputs, ALockLeftByAKilledRunIsTakenOver) {
  ScratchDir dir;
  {
    HeldRun killed(dir, {"--sound", "sbpro", "--wav", dir / "m.wav"}, "first");
    ASSERT_TRUE(killed.Claimed(dir / ".m.wav.velmora-lock"));
  }
  RunResult r =
      RunProgram(VELMORA_EXE, {"--headless", "--sound", "gus", "--wav", dir / "m.wav"}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_GT(ReadFile(dir / "m.wav").size(), 44u);
  EXPECT_FALSE(fs::exists(dir / ".m.wav.velmora-lock"));
}

TEST(Outputs, RecordingIntoAFolderIsRefusedBeforeTheShow) {
  ScratchDir dir;
  fs::create_directory(dir / "d.mkv");
  RunResult r =
      RunProgram(VELMORA_EXE, {"--record", dir / "d.mkv", "--sound", "none"}, kTypedConfirmation);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "velmora: --record: cannot write " + (dir / "d.mkv") + ": Is a directory\n");
  EXPECT_EQ(r.out, "");
}

TEST(Outputs, AFullDiskStopsTheRunNamingThePathAndTheReason) {
  ScratchDir dir;
  FullDisk disk(dir / "disk", "256k");
  if (!disk.mounted()) GTEST_SKIP() << FullDisk::kSkipped;
  const std::string d = dir / "disk";
  struct Case {
    std::vector<std::string> args;
    std::string message;  // the first line on standard error
    bool at_once;         // the show stops there (the trace's 4 KB are written at the end)
  } cases[] = {
      {{"--sound", "sbpro", "--wav", d + "/m.wav"},
       "velmora: --wav: cannot write " + d + "/m.wav: No space left on device\n",
       true},
      {{"--sound", "sbpro", "--frames", d + "/fr"},
       "velmora: --frames: cannot write " + d + "/fr/",
       true},  // a picture or the index
      {{"--sound", "sbpro", "--trace", d + "/t.jsonl", "--frames", dir / "fr"},
       "velmora: --trace: cannot write " + d + "/t.jsonl: No space left on device\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[3]);
    std::vector<std::string> args = {"--headless"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The trace is smaller than the disk: a file of its own takes all the room first.
    if (c.args[2] == "--trace") {
      std::string filler(300 * 1024, 'x');
      std::FILE* f = std::fopen((d + "/filler").c_str(), "wb");
      std::fwrite(filler.data(), 1, filler.size(), f);
      std::fclose(f);
    }
    RunResult r = RunProgram(VELMORA_EXE, args, "\n");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("libpng"), std::string::npos) << r.err;
    // Stopped at once: the closing box never came.
    if (c.at_once) {
      EXPECT_EQ(r.out.find("Btw, set your system clock.."), std::string::npos);
    }
    fs::remove(d + "/filler");
    EXPECT_TRUE(fs::is_empty(d)) << fs::directory_iterator(d)->path();
    fs::remove_all(dir / "fr");
  }
  // The encoder fails on its output and stops reading the pictures while it waits for more
  // sound: the run stops with the encoder's reason instead of waiting on it for good.
  RunResult r = RunProgram("/usr/bin/timeout",
                           {"120", VELMORA_EXE, "--headless", "--machine", "386sx16", "--sound",
                            "sbpro", "--record", d + "/r.mkv"},
                           "\n");
  EXPECT_EQ(r.exit_code, 1) << r.err;
  EXPECT_NE(r.err.find("velmora: --record: ffmpeg failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("No space left on device"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(d)) << fs::directory_iterator(d)->path();
}

// A recording that runs out of room near its end (where its encoder writes what it has kept
// back, and still exits 0) is not written: the run fails with the reason and the old file stays.
TEST(Outputs, ARecordingShortOfRoomAtItsEndKeepsTheOldFile) {
  ScratchDir dir;
  FullDisk disk(dir / "disk", "256k");
  if (!disk.mounted()) GTEST_SKIP() << FullDisk::kSkipped;
  const std::string d = dir / "disk";
  for (const char* extension : {".mkv", ".mp4", ".webm", ".gif"}) {
    for (int free_kb : {8, 44}) {
      SCOPED_TRACE(std::string(extension) + " with " + std::to_string(free_kb) + " KB free");
      const std::string path = d + "/x" + extension;
      WriteText(path, "OLD\n");  // a block of the disk's
      WriteText(d + "/filler", std::string((256 - 4 - free_kb) * 1024, 'x'));
      RunResult r = RunProgram(VELMORA_EXE,
                               {"--record", path, "--start-at", "12", "--until", "13",
                                "--graphics-only", "--sound", "none"},
                               kTypedConfirmation);
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_NE(r.err.find("No space left on device; " + path + " was not written\n"),
                std::string::npos)
          << r.err;
      EXPECT_EQ(ReadFile(path), "OLD\n");
      fs::remove(d + "/filler");
      fs::remove(path);
      EXPECT_TRUE(fs::is_empty(d)) << fs::directory_iterator(d)->path();
    }
  }
}

// A .webm's stretches wait beside it until they are joined, and each goes as the join takes it:
// a clip fits on a disk with room for little more than itself, not for itself twice.
TEST(Outputs, AWebmsStretchesNeverTakeTwiceItsRoom) {
  ScratchDir dir;
  FullDisk disk(dir / "disk", "4m");
  if (!disk.mounted()) GTEST_SKIP() << FullDisk::kSkipped;
  const std::string path = dir / "disk/clip.webm";
  RunResult r = RunProgram(VELMORA_EXE,
                           {"--record", path, "--start-at", "tick:3000", "--until", "tick:4000",
                            "--graphics-only", "--sound", "sbpro"},
                           "\n\n");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const auto size = fs::file_size(path);
  EXPECT_GT(2 * size, 4u << 20) << "the clip would fit twice";
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "disk"), fs::directory_iterator()), 1);
}

// The frames reach their folder whole, in a folder the run made and in one that already held
// files: they are moved in one by one beside what it held, and nothing of the run's own is left
// over.
TEST(Outputs, FramesArriveWholeInANewFolderAndInOneThatHeldFiles) {
  for (bool held_files : {false, true}) {
    SCOPED_TRACE(held_files ? "a folder that held a file" : "a new folder");
    ScratchDir dir;
    if (held_files) {
      fs::create_directory(dir / "fr");
      std::FILE* f = std::fopen((dir / "fr/notes.txt").c_str(), "w");
      std::fputs("kept\n", f);
      std::fclose(f);
    }
    RunResult r = RunProgram(VELMORA_EXE, {"--headless", "--sound", "none", "--frames", dir / "fr"},
                             std::string(kSilenceConfirmation) + "\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    size_t pictures = 0, others = 0;
    for (const auto& entry : fs::directory_iterator(dir / "fr")) {
      std::string name = entry.path().filename();
      if (name.ends_with(".png")) {
        ++pictures;
      } else if (name != "frames.jsonl" && name != "notes.txt") {
        ++others;
        ADD_FAILURE() << "left over: " << name;
      }
    }
    std::string index = ReadFile(dir / "fr/frames.jsonl");
    size_t listed = 0;
    for (size_t at = 0; (at = index.find("\"13h\"", at)) != std::string::npos; ++at) ++listed;
    EXPECT_GT(listed, 10'000u);
    EXPECT_EQ(pictures, listed);
    EXPECT_EQ(others, 0u);
    EXPECT_EQ(fs::exists(dir / "fr/notes.txt"), held_files);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  }
}

}  // namespace
