// The shells' completions made from the option table: bash's run as bash runs it on a Tab,
// zsh's read by zsh.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/shared/completion.h"
#include "host/shared/options.h"
#include "run.h"

namespace {

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// What bash offers for the words of a command line (the last one being completed), as its
// completion calls the function: the words split at = as bash splits them.
std::string BashOffers(const std::string& script, const std::vector<std::string>& words,
                       const std::string& cwd) {
  std::string line = "source \"$1\"; COMP_WORDS=(";
  for (const std::string& word : words) line += "'" + word + "' ";
  line += "); COMP_CWORD=" + std::to_string(words.size() - 1) +
          "; _velmora; printf '%s\\n' \"${COMPREPLY[@]}\" | sort";
  RunResult r =
      RunProgram("/usr/bin/env", {"bash", "-c", "cd \"$2\" && " + line, "bash", script, cwd}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

TEST(Completion, BashCompletesTheOptionsAndTheirValues) {
  ScratchDir dir;
  WriteText(dir / "velmora", BashCompletion());
  ASSERT_EQ(mkdir((dir / "shows").c_str(), 0755), 0);
  WriteText(dir / "show.mkv", "");
  struct Case {
    std::vector<std::string> words;
    std::string offers;
  } cases[] = {
      {{"velmora", "--mach"}, "--machine\n"},
      {{"velmora", "--ver"}, "--version\n"},
      {{"velmora", "-h"}, "-h\n"},
      {{"velmora", "--machine", ""}, "386sx16\n486dx2-66\npentium133\n"},
      {{"velmora", "--machine", "=", "38"}, "386sx16\n"},  // --machine=38
      {{"velmora", "--sound", "="}, "gus\nnone\nsb1\nsb2\nsbpro\n"},
      {{"velmora", "--start-at", "gou"}, "gouraud-cube\n"},
      {{"velmora", "--until", "logo-interlude-5"}, "logo-interlude-5\n"},
      {{"velmora", "--record", "sh"}, "show.mkv\nshows\n"},
      {{"velmora", "--frames", "sh"}, "shows\n"},
      {{"velmora", "--memory", ""}, "\n"},
      {{"velmora", "--", "--"}, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    EXPECT_EQ(BashOffers(dir / "velmora", c.words, dir.path()), c.offers);
  }
  // Every option of the table, and its other spelling.
  std::string all = BashOffers(dir / "velmora", {"velmora", "-"}, dir.path());
  for (const OptionEntry& entry : OptionTable()) {
    EXPECT_NE(all.find(std::string(entry.name) + "\n"), std::string::npos) << entry.name;
  }
  EXPECT_NE(all.find("-h\n"), std::string::npos);
}

TEST(Completion, ZshReadsItsFunctionWithEveryOption) {
  if (!HaveTool("zsh")) GTEST_SKIP() << "needs zsh (scripts/install-deps.sh --tests)";
  ScratchDir dir;
  std::string function = ZshCompletion();
  WriteText(dir / "_velmora", function);
  RunResult r = RunProgram("/usr/bin/env", {"zsh", "-n", dir / "_velmora"}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(function.starts_with("#compdef velmora\n"));
  for (const OptionEntry& entry : OptionTable()) {
    std::string name(entry.name);
    bool found = false;
    for (const std::string& spelled : {name + "[", name + "=[", name + "}'["}) {
      found = found || function.find(spelled) != std::string::npos;
    }
    EXPECT_TRUE(found) << name;
  }
  // compinit reads the function's first line and gives velmora's command line to it.
  r = RunProgram("/usr/bin/env",
                 {"zsh", "-f", "-c",
                  "fpath=(\"$1\" $fpath); autoload -Uz compinit && compinit -u -d \"$1/dump\" && "
                  "[[ ${_comps[velmora]} == _velmora ]]",
                  "zsh", dir.path()},
                 "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

}  // namespace
