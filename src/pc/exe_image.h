// The program's own file as DOS shows it to the show: the DOS program's image, a fixed
// kExeProgramBytes long whatever the host's compiler made of the program, followed by the tail
// (a zero byte, the marker, the opening picture and the module).
//
// The host program carries the tail in an ELF section of its own, kTailSection, which a
// packager's `strip` keeps; ReadExeImage reads it from the file on every open, so a tail
// changed, cut or missing in the file is what the show finds. A file that is not ELF (the
// page's own file, a test's) is shown as it is.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace pc {

// The length of the DOS program's image before the tail: a multiple of the start-up scan's
// 64,000-byte blocks, so the zero byte opens a block. The image's own bytes are 0x90, which
// holds no zero byte.
inline constexpr int64_t kExeProgramBytes = 768'000;
inline constexpr char kTailSection[] = ".velmora.tail";

// Where the tail lies in a file's bytes. `bytes` is what the file holds of it: a section cut
// short by the end of the file gives what is there.
struct TailPlace {
  uint64_t offset = 0;
  uint64_t bytes = 0;
};

bool IsElfProgram(const std::vector<char>& file);
// Finds the tail section in the ELF program `file`: false when it has no such section or its
// tables cannot be read.
bool FindTailSection(const std::vector<char>& file, TailPlace* place);

// The ELF program `program` (without a tail section) with `tail` as its kTailSection, the
// section's bytes last in the file; the section is not loaded.
std::vector<char> WithTailSection(const std::vector<char>& program, const std::vector<char>& tail);

// The image DOS reads for the program's own file: for an ELF program kExeProgramBytes of 0x90,
// then the tail section's bytes (none without one); any other file as it is. Returns 0, or
// the errno of a failed open or read of `path`.
int ReadExeImage(const std::string& path, std::vector<char>* image);

}  // namespace pc
