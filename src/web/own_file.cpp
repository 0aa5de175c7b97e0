// The page's own file, made from the data's picture and module.
#include "web/own_file.h"

#include <fstream>
#include <iterator>
#include <vector>

#include "main/tail_marker.h"

namespace {

// Fails just when the file cannot be opened; an empty file gives true and an empty vector.
bool ReadAll(const char* path, std::vector<char>* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

bool WriteOwnFile() {
  std::vector<char> picture, module;
  // Both inputs are read before kExePath is opened, because opening it truncates: a missing input
  // leaves an earlier file as it was.
  if (!ReadAll(kPicturePath, &picture) || !ReadAll(kModulePath, &module)) return false;
  std::vector<char> own = ProgramWithTail({}, TailBytes(picture, module));
  std::ofstream out(kExePath, std::ios::binary | std::ios::trunc);
  out.write(own.data(), static_cast<std::streamsize>(own.size()));
  // The flush hands the buffered bytes on before the state is tested, so a failed open, write or
  // flush all come back as false.
  return static_cast<bool>(out.flush());
}
