// The start-up and closing texts of a headless run, the tampered-executable stop, and the
// executable's marker rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "main/tail_marker.h"
#include "pc/exe_image.h"
#include "run.h"

namespace {

size_t CountMarkers(const std::string& bytes, size_t limit, bool with_zero) {
  std::string marker(reinterpret_cast<const char*>(TailMarker), kTailMarkerBytes);
  size_t count = 0;
  for (size_t at = bytes.find(marker); at != std::string::npos && at < limit;
       at = bytes.find(marker, at + 1)) {
    if (!with_zero || (at > 0 && bytes[at - 1] == '\0')) ++count;
  }
  return count;
}

TEST(StartUp, HeadlessRunShowsTheStartUpAndTheClosingBox) {
  RunResult r = RunProgram(VELMORA_EXE, {"--headless", "--sound", "none"}, kTypedConfirmation);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const char* expected[] = {
      "                       VElmora I [0000.9800] Initializing                       \n"
      "Searching for Majic Marker..\n"
      "Marker found!\n",
      "Initializing high-resolution timer\n"
      "Initializing timer interrupt handler\n"
      "Playing tune - ready to start.\n",
      "           *****************************************\n"
      "           *   VELMORA  -  A TARNWICK PRODUCTION   *\n"
      "           *    CODE VOK  -  GFX AND MUSIC RENK    *\n"
      "           *****************************************\n"
      "\n"
      "Btw, set your system clock..\n"};
  size_t at = 0;
  for (const char* text : expected) {
    size_t found = r.out.find(text, at);
    ASSERT_NE(found, std::string::npos) << "missing:\n" << text << "\nin:\n" << r.out;
    at = found;
  }
  EXPECT_TRUE(r.out.ends_with("Btw, set your system clock..\n"));
}

TEST(StartUp, ExecutableWithoutItsTailIsCalledTampered) {
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  std::string whole = ReadFile(VELMORA_EXE);
  std::string bare = ReadFile(VELMORA_BARE_EXE);
  ASSERT_GT(whole.size(), bare.size());
  std::string cut = dir + "/velmora";
  {
    std::ofstream out(cut, std::ios::binary);
    out.write(bare.data(), static_cast<std::streamsize>(bare.size()));
  }
  chmod(cut.c_str(), 0755);
  RunResult r = RunProgram(cut, {"--headless"}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(
      r.out.ends_with("Searching for Majic Marker..\nMarker not found!\n"
                      "The EXE file has been tampered with!\n"))
      << r.out;
}

// An executable that may be run but not read: the open of its own file is refused, which DOS
// calls access denied (not "file not found"). Run as nobody, since root reads it regardless.
TEST(StartUp, UnreadableExecutableIsAccessDenied) {
  if (geteuid() != 0 || !HaveTool("setpriv")) GTEST_SKIP() << "needs root and setpriv";
  ScratchDir dir_scratch;
  std::string dir = dir_scratch.path();
  chmod(dir.c_str(), 0755);
  std::string exe = dir + "/velmora";
  {
    std::string whole = ReadFile(VELMORA_EXE);
    std::ofstream out(exe, std::ios::binary);
    out.write(whole.data(), static_cast<std::streamsize>(whole.size()));
  }
  chmod(exe.c_str(), 0711);
  RunResult r = RunProgram(
      "/usr/bin/setpriv",
      {"--reuid=65534", "--regid=65534", "--clear-groups", exe, "--headless", "--sound", "none"},
      "");
  EXPECT_EQ(r.exit_code, 5) << r.err;
  EXPECT_TRUE(
      r.out.ends_with("Runtime error 5: file access denied (opening the program's own "
                      "file)\n"))
      << r.out;
}

TEST(StartUp, OnlyTheTailHasAZeroByteBeforeTheMarker) {
  std::string bare = ReadFile(VELMORA_BARE_EXE);
  std::string whole = ReadFile(VELMORA_EXE);
  // The program's own copy is there once, behind a byte of value 1.
  EXPECT_EQ(CountMarkers(bare, bare.size(), false), 1u);
  EXPECT_EQ(CountMarkers(bare, bare.size(), true), 0u);
  EXPECT_EQ(CountMarkers(whole, whole.size(), true), 1u);
  // The tail is the file's last bytes, so a file cut short cuts the module.
  std::string marker(reinterpret_cast<const char*>(TailMarker), kTailMarkerBytes);
  size_t at = whole.rfind(marker) - 1;
  std::string module = ReadFile(VELMORA_TAIL_MODULE);
  EXPECT_EQ(whole.size(), at + 1 + kTailMarkerBytes + kTailPictureBytes + module.size());
}

// DOS shows the show the same file whatever the program: the DOS program's fixed image with the
// zero byte opening the block at kTailOffset, then the tail; the page's own file holds the same.
TEST(StartUp, TheProgramsOwnFileIsAFixedImageBeforeTheTail) {
  std::vector<char> image;
  ASSERT_EQ(pc::ReadExeImage(VELMORA_EXE, &image), 0);
  ASSERT_GT(image.size(), static_cast<size_t>(kTailOffset + 1 + kTailMarkerBytes));
  EXPECT_EQ(image[kTailOffset], '\0');
  EXPECT_EQ(std::memcmp(image.data() + kTailOffset + 1, TailMarker, kTailMarkerBytes), 0);
  EXPECT_EQ(std::count(image.begin(), image.begin() + kTailOffset, '\x90'), kTailOffset);
  ScratchDir dir;
  std::string page_file = dir / "velmora.exe";
  std::vector<char> tail(image.begin() + kTailOffset, image.end());
  std::vector<char> own = ProgramWithTail({}, tail);
  std::ofstream(page_file, std::ios::binary)
      .write(own.data(), static_cast<std::streamsize>(own.size()));
  std::vector<char> again;
  ASSERT_EQ(pc::ReadExeImage(page_file, &again), 0);
  EXPECT_TRUE(again == image);
  EXPECT_EQ(pc::ReadExeImage(dir / "missing", &again), ENOENT);
}

}  // namespace
