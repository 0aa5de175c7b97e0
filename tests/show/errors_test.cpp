// The runtime's error stop on the built executable: one line naming the error and what it was
// for, a non-zero exit code, and no closing box.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <string>

#include "run.h"

namespace {

// 50 lies within the 1 to 1024 kilobytes that --memory takes, so the option is accepted and the
// stop comes from the run itself, with code 203 instead of the 2 of a bad option.
TEST(RuntimeErrors, TooLittleMemoryForTheOffScreenFrame) {
  RunResult r = RunProgram(VELMORA_EXE, {"--headless", "--sound", "none", "--memory", "50"},
                           kTypedConfirmation);
  EXPECT_EQ(r.exit_code, 203);
  // The runtime's error is looked for on standard output, while the tests of options read theirs
  // from standard error.
  EXPECT_NE(r.out.find("Runtime error 203: heap overflow (the off-screen frame)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("Searching for Majic Marker.."), std::string::npos);
}

TEST(RuntimeErrors, BadOptionsNameThemselves) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--bogus"}, "velmora: unknown option '--bogus' (try --help)\n"},
      {{"--machine", "vax"}, "velmora: --machine: unknown machine 'vax'"},
      {{"--memory", "lots"}, "velmora: --memory: expected kilobytes from 1 to 1024, got 'lots'\n"},
      {{"--sound", "adlib"},
       "velmora: --sound: expected sb1, sb2, sbpro, gus or none, got 'adlib'\n"},
      {{"--record", "show.avi"},
       "velmora: --record: the file must end in .mkv, .mp4, .webm or .gif: show.avi\n"},
      {{"--until", "plasma"},
       "velmora: --until: only the outputs take it (give --record, --frames, --wav or --trace)\n"},
      {{"--record", "a.mkv", "--start-at", "plasma", "--until", "cube"},
       "velmora: --until: 5 does not come after --start-at 7\n"},
      {{"--record", "a.gif"},
       "velmora: --record: a .gif keeps every picture whole and has no sound, so it is made for "
       "clips of at most 30 s: give --until (and --start-at) to end it\n"},
      {{"--record", "a.gif", "--start-at", "tick:100", "--until", "tick:2500"},
       "velmora: --record: a .gif keeps every picture whole and has no sound, so it is made for "
       "clips of at most 30 s; tick:100 to tick:2500 is 32 s (record .webm or .mp4)\n"},
      {{"--trace"}, "velmora: --trace needs a path\n"},
  };
  for (const Case& c : cases) {
    RunResult r = RunProgram(VELMORA_EXE, c.args, "");
    EXPECT_EQ(r.exit_code, 2) << c.args[0];
    // Only the start is compared: a message given with its newline pins the whole first line,
    // while the one for 'vax' leaves open what follows the name.
    EXPECT_TRUE(r.err.starts_with(c.message)) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(RuntimeErrors, UnwritableTracePathFailsBeforeTheShow) {
  RunResult r = RunProgram(VELMORA_EXE, {"--headless", "--trace", "/nonexistent/dir/t.jsonl"}, "");
  // The option is well formed and only its path fails, hence 1 and not the 2 of a bad option.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("velmora: --trace: cannot write /nonexistent/dir/t.jsonl"))
      << r.err;
  EXPECT_EQ(r.out, "");
}

// With nothing to play on: a terminal without colour (TERM dumb, empty or unset) is refused
// with one line before the show (--headless runs it unseen); output that is no terminal at all
// runs headless with a note.
TEST(RuntimeErrors, NoDisplayRefusesAPlainTerminalAndNotesNone) {
  // `pty` chooses between a terminal of the child's own and plain output to /dev/null; `note` is
  // the first line expected on standard error, without its newline.
  struct Case {
    bool pty;
    const char* term;  // null: unset
    const char* note;
    int exit_code;
  } cases[] = {
      {true, "dumb",
       "velmora: no DISPLAY and this terminal shows no colours (TERM 'dumb'); --headless runs the "
       "show without a picture",
       1},
      {true, "",
       "velmora: no DISPLAY and this terminal shows no colours (TERM ''); --headless runs the show "
       "without a picture",
       1},
      {true, nullptr,
       "velmora: no DISPLAY and this terminal shows no colours (TERM unset); --headless runs the "
       "show without a picture",
       1},
      {false, "xterm-256color",
       "velmora: no DISPLAY and standard output is not a terminal; running headless", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term == nullptr ? "(unset)" : c.term);
    int master = -1;
    // forkpty makes a new terminal the child's standard streams and gives the parent its other end
    // in `master`; after a plain fork `master` stays -1.
    pid_t pid = c.pty ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (c.term != nullptr) {
        setenv("TERM", c.term, 1);
      } else {
        unsetenv("TERM");
      }
      // Both go, so that the result does not depend on the desktop the tests are started from.
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      int null_fd = open("/dev/null", O_RDWR);
      if (!c.pty) dup2(null_fd, 1);
      // Standard error goes to a file the test reads; standard input is at its end.
      int err = open((std::string("/tmp/velmora-note-") + std::to_string(getpid())).c_str(),
                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      dup2(null_fd, 0);
      execl(VELMORA_EXE, VELMORA_EXE, "--sound", "none", static_cast<char*>(nullptr));
      // Reached only when execl fails; _exit ends the child without running the exit handlers it
      // shares with the test process.
      _exit(127);
    }
    // A terminal holds only so much unread output: without a reader the child could block in a
    // write and waitpid would never return.
    std::thread drain;
    if (c.pty) {
      drain = std::thread([master] {
        char buf[4096];
        while (read(master, buf, sizeof buf) > 0) {
        }
      });
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // The thread runs only in the terminal cases, and must be joined before it goes out of scope,
    // or std::terminate ends the test program.
    if (c.pty) {
      close(master);
      drain.join();
    }
    // exec keeps the process id, so the child's getpid() and the `pid` here give the same name.
    std::string path = "/tmp/velmora-note-" + std::to_string(pid);
    std::string err = ReadFile(path);
    unlink(path.c_str());
    EXPECT_EQ(err.substr(0, err.find('\n')), c.note) << err;
    // A refused run writes the note and nothing more; the headless one may add lines after it.
    if (c.exit_code != 0) {
      EXPECT_EQ(err, std::string(c.note) + "\n");  // one line
    }
    // WEXITSTATUS means something only after a normal exit, so a child killed by a signal fails
    // here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_code) << status;
  }
}

}  // namespace
