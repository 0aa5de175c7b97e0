// Writes the manual page velmora(6) and the bash and zsh completions, all made from the
// program's option table, to the files named.
#include <cstdio>
#include <fstream>
#include <string>

#include "host/shared/completion.h"
#include "host/shared/manual.h"

namespace {

bool WriteText(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  if (!out) std::fprintf(stderr, "make_manual: cannot write %s\n", path);
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_manual MANUAL BASH_COMPLETION ZSH_COMPLETION\n");
    return 2;
  }
  bool written = WriteText(argv[1], ManualPage());
  written = WriteText(argv[2], BashCompletion()) && written;
  written = WriteText(argv[3], ZshCompletion()) && written;
  return written ? 0 : 1;
}
