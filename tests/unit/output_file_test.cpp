// The pieces that keep outputs whole: the claim on a name, the pending outputs settled at the
// end of a run, the removal of a folder of files, and a screenshot that cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/outputs/claimed_file.h"
#include "host/outputs/frames_writer.h"
#include "host/outputs/held_lock.h"
#include "host/outputs/output_claim.h"
#include "host/outputs/output_target.h"
#include "host/outputs/pending_outputs.h"
#include "host/outputs/remembered_paths.h"
#include "host/outputs/screenshot.h"
#include "host/outputs/shown_name.h"
#include "host/outputs/temporary.h"
#include "scratch_dir.h"

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OutputClaim, OneHolderAtATimeAndNothingLeftWhenLetGo) {
  ScratchDir dir;
  std::string error;
  const std::string lock = dir / ".m.wav.velmora-lock";
  {
    // The lock the other run holds: flock is held per open file, so a second open in this
    // process stands for it.
    HeldLock other;
    ASSERT_EQ(other.Take(lock), 0);
    OutputClaim claim;
    EXPECT_FALSE(claim.TakeFile("--wav", dir / "m.wav", &error));
    EXPECT_EQ(error, "--wav: " + (dir / "m.wav") + " is being written by another run");
    HeldLock moved = std::move(other);
    EXPECT_FALSE(claim.TakeFile("--wav", dir / "m.wav", &error));
  }
  EXPECT_FALSE(fs::exists(lock));
  OutputClaim first;
  ASSERT_TRUE(first.TakeFile("--wav", dir / "m.wav", &error)) << error;
  EXPECT_TRUE(fs::is_regular_file(lock));
  first.Release();
  EXPECT_FALSE(first.TakeFile("--wav", dir / "no/m.wav", &error));
  EXPECT_EQ(error, "--wav: cannot write " + (dir / "no/m.wav") + ": No such file or directory");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The files being written in a folder share its lock, which a folder of frames holds alone: one
// decides between them, and its last holder removes it. (A lock taken here apart from the claim
// stands for another run's: flock is held per open file.)
TEST(OutputClaim, FilesInAFolderShareItsLockAndAFolderOfFramesHoldsItAlone) {
  ScratchDir dir;
  const std::string folder_lock = dir / ".velmora-frames-lock";
  std::string error;
  {
    HeldLock frames;
    ASSERT_EQ(frames.Take(folder_lock), 0);
    OutputClaim file;
    EXPECT_FALSE(file.TakeFile("--trace", dir / "t.jsonl", &error));
    EXPECT_EQ(error, "--trace: " + (dir / "t.jsonl") +
                         " is inside a --frames folder being written by another run");
  }
  {
    HeldLock shared, own;
    ASSERT_EQ(shared.Take(folder_lock, LockHold::kShared), 0);
    ASSERT_EQ(own.Take(dir / ".m.wav.velmora-lock"), 0);
    OutputClaim frames;
    EXPECT_FALSE(frames.TakeFolder("--frames", dir.path(), &error));
    EXPECT_EQ(error, "--frames: " + (dir / "m.wav") + " is being written by another run");
    // Another file beside it shares the lock; the one let go first leaves it to the other.
    OutputClaim trace;
    ASSERT_TRUE(trace.TakeFile("--trace", dir / "t.jsonl", &error)) << error;
    shared.Release();
    EXPECT_TRUE(fs::is_regular_file(folder_lock));
    EXPECT_FALSE(frames.TakeFolder("--frames", dir.path(), &error));
    trace.Release();
    EXPECT_FALSE(fs::exists(folder_lock));
  }
  // Left by a run that ended (empty): shared as it is, and removed by its last holder.
  std::ofstream{folder_lock};
  OutputClaim file;
  ASSERT_TRUE(file.TakeFile("--trace", dir / "t.jsonl", &error)) << error;
  file.Release();
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// One name for one output of a run, said as such; a file inside the run's folder of frames is
// refused the same way, whichever is claimed first.
TEST(OutputClaim, TheSameNameTwiceInOneRunIsRefusedAsSuch) {
  ScratchDir dir;
  fs::create_directory(dir / "fr");
  std::string error;
  OutputClaim wav, trace, frames, index;
  ASSERT_TRUE(wav.TakeFile("--wav", dir / "x", &error)) << error;
  EXPECT_FALSE(trace.TakeFile("--trace", dir.path() + "/./x", &error));
  EXPECT_EQ(error, "--trace: " + dir.path() + "/./x is also the --wav output of this run");
  ASSERT_TRUE(frames.TakeFolder("--frames", dir / "fr", &error)) << error;
  EXPECT_FALSE(index.TakeFile("--trace", dir / "fr/frames.jsonl", &error));
  EXPECT_EQ(error,
            "--trace: " + (dir / "fr/frames.jsonl") + " is inside the --frames folder of this run");
  frames.Release();
  ASSERT_TRUE(index.TakeFile("--trace", dir / "fr/frames.jsonl", &error)) << error;
  EXPECT_FALSE(frames.TakeFolder("--frames", dir / "fr", &error));
  EXPECT_EQ(error, "--frames: " + (dir / "fr") + " holds the --trace output " +
                       (dir / "fr/frames.jsonl") + " of this run");
  wav.Release();
  EXPECT_TRUE(trace.TakeFile("--trace", dir / "x", &error)) << error;
}

// A lock left by a run that was killed is taken over and replaced by one of this run's own; what
// is under a lock's name and is no lock (a planted link, a folder, a file with data in it) is
// never followed or removed.
TEST(HeldLock, LeftOverLocksAreReplacedAndOthersLeftAlone) {
  ScratchDir dir;
  std::ofstream(dir / "victim") << "kept";
  std::ofstream(dir / ".left.velmora-lock") << "";
  fs::create_symlink(dir / "victim", dir / ".link.velmora-lock");
  fs::create_directory(dir / ".folder.velmora-lock");
  std::ofstream(dir / ".notes.velmora-lock") << "the user's notes";
  HeldLock lock;
  EXPECT_EQ(lock.Take(dir / ".left.velmora-lock"), 0);
  lock.Release();
  EXPECT_FALSE(fs::exists(dir / ".left.velmora-lock"));
  EXPECT_EQ(lock.Take(dir / ".link.velmora-lock"), ENOLCK);
  EXPECT_EQ(lock.Take(dir / ".folder.velmora-lock"), ENOLCK);
  EXPECT_EQ(lock.Take(dir / ".notes.velmora-lock"), ENOLCK);
  EXPECT_EQ(ReadAll(dir / ".notes.velmora-lock"), "the user's notes");
  EXPECT_EQ(ReadAll(dir / "victim"), "kept");
  EXPECT_TRUE(fs::is_symlink(dir / ".link.velmora-lock"));
  std::string error;
  OutputClaim claim;
  EXPECT_FALSE(claim.TakeFile("--wav", dir / "link", &error));
  EXPECT_EQ(error, "--wav: cannot write " + (dir / "link") +
                       ": the name of its lock is taken by something that is not a lock");
}

// Temporaries made by this run alone, under names nobody can guess.
TEST(Temporary, NewUnguessableAndNeverAPlantedOne) {
  ScratchDir dir;
  Temporary a, b;
  int err = 0;
  ASSERT_TRUE(MakeTemporary(dir / "m.wav", nullptr, &a, &err)) << err;
  ASSERT_TRUE(MakeTemporary(dir / "m.wav", "video", &b, &err)) << err;
  EXPECT_NE(a.path, b.path);
  std::string name = fs::path(a.path).filename();
  EXPECT_TRUE(name.starts_with(".m.wav.") && name.ends_with(".velmora-part")) << name;
  EXPECT_EQ(name.size(), std::string(".m.wav.").size() + 16 + std::string(".velmora-part").size());
  EXPECT_TRUE(fs::path(b.path).filename().string().ends_with(".video.velmora-part"));
  EXPECT_TRUE(IsOwnName(name));
  RemoveTemporary(&a);
  RemoveTemporary(&b);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// The temporaries and the lock of a name as long as a folder takes are made: their names are cut
// to fit (never inside a character), the lock's the same for every run.
TEST(Temporary, NamesAsLongAsAFolderTakes) {
  ScratchDir dir;
  for (size_t length : {200u, 225u, 240u, 255u}) {
    SCOPED_TRACE(length);
    std::string name = std::string(length - 6, 'n') + "\xc3\xa9.wav";  // an e-acute near the end
    Temporary temp;
    int err = 0;
    ASSERT_TRUE(MakeTemporary(dir / name, "video", &temp, &err)) << std::strerror(err);
    std::string made = fs::path(temp.path).filename();
    EXPECT_LE(made.size(), 255u);
    EXPECT_TRUE(IsOwnName(made)) << made;
    RemoveTemporary(&temp);
    std::string error;
    OutputClaim first, second;
    ASSERT_TRUE(first.TakeFile("--wav", dir / name, &error)) << error;
    EXPECT_FALSE(second.TakeFile("--trace", dir / name, &error));
    first.Release();
    std::ofstream(dir / name) << "old";
    PlacedFile placed;
    ASSERT_TRUE(MakeTemporary(dir / name, nullptr, &temp, &err)) << std::strerror(err);
    EXPECT_EQ(placed.Place(temp.path, dir / name), 0);
    placed.Settle();
    ForgetPath(temp.slot);
    close(temp.fd);
    EXPECT_EQ(ReadAll(dir / name), "");
    fs::remove(dir / name);
    EXPECT_TRUE(fs::is_empty(dir.path()));
  }
}

// What an output's name may be: special files are written to directly (or refused where the
// output is renamed into place), the program's own names, the program and its input never.
TEST(OutputTarget, SpecialFilesTheProgramAndItsInput) {
  ScratchDir dir;
  mkfifo((dir / "fifo").c_str(), 0600);
  fs::create_directory(dir / "folder");
  std::ofstream(dir / "plain") << "x";
  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  fs::create_symlink(exe, dir / "program");
  struct Case {
    std::string path;
    bool direct_ok;
    std::string error;  // empty: it can be an output
    Target target;
  } cases[] = {
      {dir / "new.wav", true, "", Target::kReplaced},
      {dir / "plain", true, "", Target::kReplaced},
      {dir / "fifo", true, "", Target::kDirect},
      {"/dev/null", true, "", Target::kDirect},
      {"/dev/stdout", true, "", Target::kDirect},
      {dir / "fifo", false,
       "--wav: cannot write " + (dir / "fifo") +
           ": it is not a regular file (the output is renamed into place when complete)",
       Target::kReplaced},
      {"/dev/fd/9999", true, "--wav: cannot write /dev/fd/9999: No such file or directory",
       Target::kReplaced},
      {dir / "folder", true, "--wav: cannot write " + (dir / "folder") + ": Is a directory",
       Target::kReplaced},
      {dir / "program", true, "--wav: " + (dir / "program") + " is the program itself",
       Target::kReplaced},
      {exe, true, std::string("--wav: ") + exe + " is the program itself", Target::kReplaced},
      {dir / ".m.wav.velmora-lock", true,
       "--wav: " + (dir / ".m.wav.velmora-lock") +
           ": names ending in .velmora-part or .velmora-lock are the program's own",
       Target::kReplaced},
      {dir / "a\nb.wav", true, "", Target::kReplaced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    Target target = Target::kReplaced;
    std::string write_path;
    EXPECT_EQ(CheckOutputTarget("--wav", c.path, c.direct_ok, &target, &write_path, &error),
              c.error.empty());
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(target, c.target);
  }
}

TEST(OutputTarget, NamesInMessagesAreOneLine) {
  EXPECT_EQ(ShownName("plain name.wav"), "plain name.wav");
  EXPECT_EQ(ShownName("a\nb\t\"c\\.wav"), "\"a\\nb\\t\\\"c\\\\.wav\"");
  EXPECT_EQ(WriteFailure("--wav", "x\ny/m.wav", ENOENT),
            "--wav: cannot write \"x\\ny/m.wav\": No such file or directory");
  // The C1 controls too, which a terminal takes as the escapes they stand for (U+009B is CSI)
  // whether they come in UTF-8 or as bytes of their own; letters whose UTF-8 holds such a byte
  // ("\u011b", "\u00e9") stay as they are.
  EXPECT_EQ(ShownName("a\u009b2J.wav"), "\"a\\xc2\\x9b2J.wav\"");
  EXPECT_EQ(ShownName("a\x9b"
                      "2J\x85.wav"),
            "\"a\\x9b2J\\x85.wav\"");
  EXPECT_EQ(ShownName("\u011b\u00e9\u20ac.wav"), "\u011b\u00e9\u20ac.wav");
  EXPECT_EQ(QuotedValue("x\u0090y"), "\"x\\xc2\\x90y\"");
  EXPECT_EQ(EscapedText("no \u009b[31mred"), "no \\xc2\\x9b[31mred");
}

// Pending outputs go into place together; a failure on the way puts back what the ones before
// had replaced.
TEST(PendingOutputs, RenamedTogetherOrRemovedTogether) {
  ScratchDir dir;
  for (int round : {0, 1, 2}) {
    bool commit = round != 1, fails = round == 2;
    SCOPED_TRACE(round == 0 ? "commit" : round == 1 ? "discard" : "a rename fails");
    std::ofstream(dir / "a.wav") << "old";
    std::string error;
    std::vector<std::string> names = {"a.wav", "b.jsonl"};
    if (fails) fs::create_directories(dir / "b.jsonl/x");  // no file can replace a folder
    for (const std::string& name : names) {
      OutputClaim claim;
      ASSERT_TRUE(claim.TakeFile("--wav", dir / name, &error)) << error;
      Temporary temp;
      int err = 0;
      ASSERT_TRUE(MakeTemporary(dir / name, nullptr, &temp, &err)) << err;
      ASSERT_EQ(write(temp.fd, name.data(), name.size()), static_cast<ssize_t>(name.size()));
      close(temp.fd);
      temp.fd = -1;
      AddPendingFile("--wav", std::move(temp), dir / name, std::move(claim));
    }
    std::string notes;
    if (commit) {
      EXPECT_EQ(CommitPendingOutputs(&error), !fails) << error;
    } else {
      DiscardPendingOutputs("runtime error 203", &notes);
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
      left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, commit ? names : std::vector<std::string>{"a.wav"});
    EXPECT_EQ(ReadAll(dir / "a.wav"), round == 0 ? "a.wav" : "old");
    if (fails) {
      EXPECT_EQ(error, "--wav: cannot write " + (dir / "b.jsonl") + ": Is a directory");
    }
    EXPECT_EQ(notes,
              commit ? ""
                     : "--wav: " + (dir / "a.wav") + " was not written: runtime error 203\n" +
                           "--wav: " + (dir / "b.jsonl") + " was not written: runtime error 203");
    for (const std::string& name : names) fs::remove_all(dir / name);
    error.clear();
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
  ASSERT_TRUE(
      WriteScreenshotPng(dir / "shot.png", pixels.data(), 320, 200, dac.data(), 1, 1, &error))
      << error;
  EXPECT_GT(fs::file_size(dir / "shot.png"), 50u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_FALSE(WriteScreenshotPng(dir / "missing/shot.png", pixels.data(), 320, 200, dac.data(), 1,
                                  1, &error));
  EXPECT_EQ(error, "cannot write the screenshot " + (dir / "missing/shot.png") +
                       ": No such file or directory");
}

}  // namespace
