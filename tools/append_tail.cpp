// Gives the linked program its tail: a zero byte, the marker, the opening picture and the music
// module, as a section of its own behind the program's bytes. The show reads the tail behind a
// fixed image of the DOS program, so the program's own length never moves a moment of it.
// Usage: append_tail PROGRAM PICTURE MODULE OUTPUT
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "main/tail_marker.h"
#include "pc/exe_image.h"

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
  pc::TailPlace none;
  if (!pc::IsElfProgram(program) || pc::FindTailSection(program, &none)) {
    std::fprintf(stderr, "append_tail: %s is not an ELF program without a tail\n", argv[1]);
    return 1;
  }
  std::vector<char> finished = ProgramWithTail(std::move(program), TailBytes(picture, module));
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
