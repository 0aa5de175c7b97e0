// The sound dialogue on the text screen: the rate prompt and the confirmation as tables of
// typed lines, the UltraSound path, the no-device path and the load failures.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cctype>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "main/sound_dialog.h"
#include "pc/machine.h"
#include "pc/sinks.h"
#include "pc/soundcard.h"
#include "pc/text.h"
#include "sound/player.h"
#include "sound_test_module.h"
#include "system/show_data.h"

namespace {

using K = pc::SoundCardKind;

// Plays the user's side of the sound dialogue: typed lines go in through a line source, and the
// text screen, the traced player calls, the card's rate and the silent flag are read back. The
// machine is global, so the fixture prepares a module file, a card and a power-on for each case,
// lends the machine its line source and trace sink, and withdraws them at the end. Where the
// program ends itself, the dialogue runs in a child process, whose exit hook prints the screen to
// stderr for the parent to match.
class Lines : public pc::LineSource {
 public:
  std::optional<std::string> ReadLine() override {
    if (lines.empty()) return std::nullopt;
    std::string line = lines.front();
    lines.pop_front();
    return line;
  }
  std::deque<std::string> lines;
};

// Keeps the names of the player's trace events in the order they came, copied into strings because
// a view need not outlive the call that passes it.
class PlayerCalls : public pc::TraceSink {
 public:
  void OnTrace(std::string_view event, std::string_view name, pc::Picos, int32_t) override {
    if (event == "player") calls.emplace_back(name);
  }
  std::vector<std::string> calls;
};

// The screen's rows with their trailing blanks cut, down to the last row written.
std::string ScreenText() {
  std::vector<std::string> rows;
  for (int r = 0; r < pc::kTextRows; ++r) {
    std::string row;
    for (int c = 0; c < pc::kTextColumns; ++c)
      row += char(pc::TextCells()[r * pc::kTextColumns + c].ch);
    // In a blank row nothing is found, and npos + 1 is 0, so the whole row goes. The length 2 is
    // given because the set contains a NUL, which would otherwise end it.
    row.erase(row.find_last_not_of(" \0", std::string::npos, 2) + 1);
    rows.push_back(row);
  }
  // Rows down to the cursor stay even when empty, so a newline at the end of the output shows in
  // the text as one more empty line.
  while (!rows.empty() && rows.back().empty() && int(rows.size()) > pc::CursorRow() + 1)
    rows.pop_back();
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

void PrintScreenAtExit(int) { std::fputs(ScreenText().c_str(), stderr); }

// Ends without a newline, because the typed line is echoed right behind the prompt.
const char* const kSbNotes =
    "\n"
    "** SB player special problems..\n"
    "* If your system hangs, try to use EMM386 instead of whatever\n"
    "* EMS driver you use now. This should work:\n"
    "\n"
    "DEVICE=C:\\DOS\\HIMEM.SYS\n"
    "DEVICE=C:\\DOS\\EMM386.EXE 6144 RAM\n"
    "\n"
    "SB sampling rate: (Press enter for 11Khz)\n"
    "[8000-22000] >";

const char* const kConfirmation =
    "\n"
    "There is really no point in watching this demo without sound.\n"
    "But if you're stupid(?) enough, write..\n"
    " X EPGW DL NCCOV BZCC RTCC XW NGQDZSD!\n"
    ">";

class DialogueTest : public ::testing::Test {
 protected:
  // Can be called several times in one test: unread lines and traced calls of the case before are
  // replaced, and SilentMode is cleared again. MusicOffset must equal the offset passed to
  // WriteModuleFile, or the load would start at the wrong place in the file.
  void Boot(K kind, std::vector<std::string> typed, std::vector<uint8_t> module = MakeTestModule(),
            size_t memory_kb = 600, std::string_view ultrasnd = "") {
    WriteModuleFile(path_, 100, module);
    pc::InstallSoundCard(kind, ultrasnd);
    pc::PowerOn({.profile = nullptr, .memory_kb = memory_kb, .exe_path = path_});
    keyboard_.lines.assign(typed.begin(), typed.end());
    trace_.calls.clear();
    pc::SetLineSource(&keyboard_);
    pc::SetTraceSink(&trace_);
    pc::SetExitHook(PrintScreenAtExit);
    InitPlayer();
    MusicOffset = 100;
    SilentMode = false;
  }
  // The machine outlives the fixture, so it must not keep pointers to keyboard_ and trace_, which
  // are destroyed with it.
  void TearDown() override {
    PlayerClose();
    pc::SetLineSource(nullptr);
    pc::SetTraceSink(nullptr);
    pc::SetExitHook(nullptr);
    pc::InstallSoundCard(K::kNone);
    unlink(path_.c_str());
  }
  // Named for the test, not the process: a death test's child writes the same file, and the
  // parent's TearDown removes it.
  std::string path_ = std::string(::testing::TempDir()) + "/velmora_dialogue_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name();
  Lines keyboard_;
  PlayerCalls trace_;
};

TEST_F(DialogueTest, RatePromptTakesTheTypedNumber) {
  struct Case {
    std::vector<std::string> typed;
    size_t inits;
    int rate_hz;
  };
  // Leading blanks are accepted, but a trailing one makes the text no number, so 0 is asked for.
  // 70,000 keeps its low 16 bits: 70,000 - 65,536 = 4,464. Enter alone keeps the 11,025 Hz of the
  // first init and makes no second one.
  const Case cases[] = {
      {{""}, 1, 11'025},      {{"22050"}, 2, 22'050}, {{"  22050"}, 2, 22'050},
      {{"22050 "}, 2, 4'000}, {{"fast"}, 2, 4'000},   {{"70000"}, 2, 4'464},
      {{}, 1, 11'025},  // end of input reads as Enter
  };
  for (const Case& c : cases) {
    std::string typed = c.typed.empty() ? "<end>" : "'" + c.typed[0] + "'";
    Boot(K::kSoundBlasterPro, c.typed);
    SoundDialogue();
    std::vector<std::string> expected = {"PlayerInit", "PlayerLoad"};
    if (c.inits == 2) expected.push_back("PlayerInit");
    EXPECT_EQ(trace_.calls, expected) << typed;
    // 4,000 Hz is the card's answer to 0: the typed text was not a number.
    EXPECT_EQ(pc::SoundCardRate(), c.rate_hz) << typed;
    EXPECT_FALSE(SilentMode);
    EXPECT_TRUE(InputLine.empty());
    // ScreenText cuts trailing blanks, so the expected echo must lose them as well.
    std::string echo = c.typed.empty() ? "" : c.typed[0];
    while (!echo.empty() && echo.back() == ' ') echo.pop_back();
    EXPECT_EQ(ScreenText(),
              "Player version [0001.0000]\n"
              "Player init - Ok.\n"
              "Playing through SB Pro\n"
              "Loading module - Ok.\n" +
                  std::string(kSbNotes) + echo + "\n\n")
        << typed;
  }
}

TEST_F(DialogueTest, EachBlasterIsNamedAndAsked) {
  const std::pair<K, const char*> cases[] = {{K::kSoundBlaster1, "SB 1.x"},
                                             {K::kSoundBlaster2, "SB 2.x"}};
  for (auto [kind, name] : cases) {
    Boot(kind, {"8000"});
    SoundDialogue();
    EXPECT_NE(ScreenText().find(std::string("Playing through ") + name +
                                "\nLoading module - Ok.\n" + kSbNotes + "8000\n"),
              std::string::npos)
        << ScreenText();
    EXPECT_EQ(pc::SoundCardRate(), 8'000);
  }
}

TEST_F(DialogueTest, UltraSoundHasNoNotesAndNoRatePrompt) {
  Boot(K::kUltraSound, {"22050"});
  SoundDialogue();
  EXPECT_EQ(ScreenText(),
            "Player version [0001.0000]\n"
            "Player init - Ok.\n"
            "Playing through UltraSound\n"
            "Loading module - Ok.\n\n");
  EXPECT_EQ(trace_.calls, (std::vector<std::string>{"PlayerInit", "PlayerLoad"}));
  EXPECT_EQ(keyboard_.lines.size(), 1u);  // nothing was read
  EXPECT_EQ(pc::SoundCardRate(), 44'100);
  EXPECT_FALSE(SilentMode);
}

TEST_F(DialogueTest, ConfirmationTypedExactlyRunsSilent) {
  // The second line would answer a rate prompt. It must still be queued at the end, since on this
  // path no module is loaded and no rate is asked for.
  Boot(K::kNone, {kSilenceConfirmation, "22050"});
  SoundDialogue();
  EXPECT_TRUE(SilentMode);
  EXPECT_EQ(ScreenText(), std::string("Player version [0001.0000]\n"
                                      "Player init - No sound card found.\n"
                                      "Playing through None\n") +
                              kConfirmation + kSilenceConfirmation + "\n\n\n");
  EXPECT_EQ(trace_.calls, std::vector<std::string>{"PlayerInit"});
  EXPECT_EQ(keyboard_.lines.size(), 1u);
}

TEST_F(DialogueTest, UnparsableUltrasndAsksForTheConfirmation) {
  // The card is installed, but its setting cannot be parsed, so the player ends up with no device
  // and the dialogue goes the same way as without a card.
  Boot(K::kUltraSound, {kSilenceConfirmation}, MakeTestModule(), 600, "port 240");
  SoundDialogue();
  EXPECT_TRUE(SilentMode);
  EXPECT_NE(ScreenText().find("Player init - Can't find UltraSnd Environment Variable.\n"
                              "Playing through None\n" +
                              std::string(kConfirmation)),
            std::string::npos)
      << ScreenText();
}

using DialogueDeathTest = DialogueTest;

TEST_F(DialogueDeathTest, AnythingButTheExactConfirmationEndsTheProgram) {
  // In this style the child starts the test binary anew and runs this test up to the death
  // statement, instead of going on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string exact = kSilenceConfirmation;
  std::string lower = exact;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Wrong case, a blank before, a blank behind, Enter alone and end of input. Each must end the
  // program with code 0, an orderly exit and not a crash.
  const std::vector<std::string> cases[] = {{lower}, {" " + exact}, {exact + " "}, {""}, {}};
  for (const std::vector<std::string>& typed : cases) {
    EXPECT_EXIT(
        {
          Boot(K::kNone, typed);
          SoundDialogue();
        },
        ::testing::ExitedWithCode(0), "Playing through None")
        << (typed.empty() ? "<end>" : typed[0]);
  }
}

TEST_F(DialogueDeathTest, ModuleThatCannotBeLoadedEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Boot(K::kSoundBlasterPro, {""}, std::vector<uint8_t>(3'000, 'z'));
        SoundDialogue();
      },
      ::testing::ExitedWithCode(0), "Playing through SB Pro\nLoading module - Disk error\n");
  // Here the module is valid but 1 KB of heap cannot hold it, so the message names memory instead
  // of the disk.
  EXPECT_EXIT(
      {
        Boot(K::kUltraSound, {""}, MakeTestModule(), 1);
        SoundDialogue();
      },
      ::testing::ExitedWithCode(0), "Loading module - Low memory allocation error\n");
}

}  // namespace
