// Writes the manual page velmora(6), made from the program's option table, to the file named.
#include <cstdio>
#include <fstream>
#include <string>

#include "host/shared/manual.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_manual OUTPUT\n");
    return 2;
  }
  std::string page = ManualPage();
  std::ofstream out(argv[1], std::ios::binary);
  out.write(page.data(), static_cast<std::streamsize>(page.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "make_manual: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
