// Appends the tail to the linked program: a zero byte, the marker, the opening picture and the
// music module. Pads the program's own bytes to kTailOffset, so the zero byte always sits at
// the same place (the start of a 64,000-byte block of the file) and the start-up scan costs the
// same for every build; a longer program is padded to the start of its next block.
// Usage: append_tail PROGRAM PICTURE MODULE OUTPUT
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "main/tail_marker.h"

namespace {

bool ReadAll(const char* path, std::vector<char>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: append_tail PROGRAM PICTURE MODULE OUTPUT\n");
    return 2;
  }
  std::vector<char> program, picture, module;
  if (!ReadAll(argv[1], &program) || !ReadAll(argv[2], &picture) || !ReadAll(argv[3], &module)) {
    std::fprintf(stderr, "append_tail: cannot read an input\n");
    return 1;
  }
  if (picture.size() != static_cast<size_t>(kTailPictureBytes)) {
    std::fprintf(stderr, "append_tail: %s is %zu bytes, not %d\n", argv[2], picture.size(),
                 kTailPictureBytes);
    return 1;
  }
  if (program.size() > static_cast<size_t>(kTailOffset)) {
    std::fprintf(stderr, "append_tail: %s is %zu bytes, over %d: the show's timing will differ\n",
                 argv[1], program.size(), kTailOffset);
  }
  std::vector<char> finished = ProgramWithTail(std::move(program), picture, module);
  std::string temp = std::string(argv[4]) + ".partial";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(finished.data(), static_cast<std::streamsize>(finished.size()));
    if (!out.flush()) {
      std::fprintf(stderr, "append_tail: cannot write %s\n", temp.c_str());
      std::remove(temp.c_str());
      return 1;
    }
  }
  chmod(temp.c_str(), 0755);
  if (std::rename(temp.c_str(), argv[4]) != 0) {
    std::fprintf(stderr, "append_tail: cannot rename to %s\n", argv[4]);
    std::remove(temp.c_str());
    return 1;
  }
  return 0;
}
