// The pieces that keep outputs whole: the claim on a name, the pending outputs settled at the
// end of a run, the removal of a folder of files, and a screenshot that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/outputs/frames_writer.h"
#include "host/outputs/screenshot.h"
#include "host/outputs/output_file.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(OutputClaim, OneHolderAtATimeAndNothingLeftWhenLetGo) {
  ScratchDir dir;
  std::string error;
  OutputClaim first, second;
  ASSERT_TRUE(first.Take("--wav", dir / "m.wav", dir / "m.wav.lock", &error)) << error;
  // flock is held per open file: a second claim fails even in the same process.
  EXPECT_FALSE(second.Take("--wav", dir / "m.wav", dir / "m.wav.lock", &error));
  EXPECT_EQ(error, "--wav: " + (dir / "m.wav") + " is being written by another run");
  // Moved with the file it guards, still held.
  OutputClaim moved = std::move(first);
  EXPECT_FALSE(second.Take("--wav", dir / "m.wav", dir / "m.wav.lock", &error));
  moved.Release();
  EXPECT_FALSE(fs::exists(dir / "m.wav.lock"));
  ASSERT_TRUE(second.Take("--wav", dir / "m.wav", dir / "m.wav.lock", &error)) << error;
  second.Release();
  EXPECT_FALSE(second.Take("--wav", dir / "no/m.wav", dir / "no/m.wav.lock", &error));
  EXPECT_EQ(error, "--wav: cannot write " + (dir / "no/m.wav") + ": No such file or directory");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(PendingOutputs, RenamedTogetherOrRemovedTogether) {
  ScratchDir dir;
  for (bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "discard");
    std::string error;
    std::vector<std::string> names = {"a.wav", "b.jsonl"};
    for (const std::string& name : names) {
      OutputClaim claim;
      ASSERT_TRUE(claim.Take("--wav", dir / name, dir / (name + ".lock"), &error)) << error;
      std::string temp = TemporaryPath(dir / name);
      std::ofstream(temp) << name;
      AddPendingFile("--wav", temp, RememberPath(temp), dir / name, std::move(claim));
      EXPECT_FALSE(fs::exists(dir / name));
    }
    std::string notes;
    if (commit) {
      ASSERT_TRUE(CommitPendingOutputs(&error)) << error;
    } else {
      DiscardPendingOutputs("runtime error 203", &notes);
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, commit ? names : std::vector<std::string>{});
    EXPECT_EQ(notes, commit ? "" : "--wav: " + (dir / "a.wav") + " was not written: runtime error 203\n" +
                                       "--wav: " + (dir / "b.jsonl") + " was not written: runtime error 203");
    for (const std::string& name : names) fs::remove(dir / name);
  }
}

TEST(RememberedPaths, FilesThenTheirFoldersGo) {
  ScratchDir dir;
  fs::create_directories(dir / "made/frames.1.part");
  for (const char* name : {"made/frames.1.part/frame_000001.png", "made/frames.1.part/frames.jsonl",
                           "made/m.wav.1.part"}) {
    std::ofstream(dir / name) << "x";
  }
  int slots[] = {RememberPath(dir / "made", Remove::kFolderIfEmpty),
                 RememberPath(dir / "made/frames.1.part", Remove::kFolderOfFiles),
                 RememberPath(dir / "made/m.wav.1.part")};
  std::ofstream(dir / "kept") << "not ours";
  RemoveRememberedPaths();
  for (int slot : slots) ForgetPath(slot);
  EXPECT_FALSE(fs::exists(dir / "made"));
  EXPECT_TRUE(fs::exists(dir / "kept"));
}

TEST(Screenshot, WrittenWholeOrNotWithTheReason) {
  ScratchDir dir;
  std::vector<uint8_t> pixels(320 * 200, 1), dac(pc::kDacBytes, 63);
  std::string error;
  ASSERT_TRUE(WriteScreenshotPng(dir / "shot.png", pixels.data(), 320, 200, dac.data(), 1, 1, &error))
      << error;
  EXPECT_GT(fs::file_size(dir / "shot.png"), 50u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_FALSE(WriteScreenshotPng(dir / "missing/shot.png", pixels.data(), 320, 200, dac.data(), 1,
                                  1, &error));
  EXPECT_EQ(error, "cannot write the screenshot " + (dir / "missing/shot.png") +
                       ": No such file or directory");
}

}  // namespace
