// The marker's one copy inside the program, and the finished program with its tail section.
#include "main/tail_marker.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "pc/exe_image.h"

const uint8_t TailMarkerRecord[1 + kTailMarkerBytes] = {1,   'V', 'e', 'L', 'm', 'O', 'r',
                                                        'A', '~', 'T', 'a', 'I', 'l', '!'};

static_assert(kTailOffset == pc::kExeProgramBytes);

namespace {

// ELF64 fields (System V ABI): the header's section table, and a section header's fields.
constexpr size_t kShoffAt = 0x28, kShnumAt = 0x3C, kShstrndxAt = 0x3E;
constexpr size_t kSectionHeaderBytes = 64;
constexpr size_t kNameAt = 0x00, kTypeAt = 0x04, kOffsetAt = 0x18, kSizeAt = 0x20, kAlignAt = 0x30;
constexpr uint64_t kProgbits = 1;

size_t Get(const std::vector<char>& b, size_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    v = v << 8 | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  }
  return static_cast<size_t>(v);
}

void Put(std::vector<char>* b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i)
    (*b)[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
}

}  // namespace

std::vector<char> TailBytes(const std::vector<char>& picture, const std::vector<char>& module) {
  std::vector<char> tail(1 + kTailMarkerBytes + picture.size() + module.size());
  std::memcpy(tail.data() + 1, TailMarker, kTailMarkerBytes);
  std::copy(picture.begin(), picture.end(), tail.begin() + 1 + kTailMarkerBytes);
  std::copy(module.begin(), module.end(),
            tail.begin() + 1 + kTailMarkerBytes + static_cast<std::ptrdiff_t>(picture.size()));
  return tail;
}

std::vector<char> ProgramWithTail(std::vector<char> program, const std::vector<char>& tail) {
  if (!pc::IsElfProgram(program)) {
    program.assign(static_cast<size_t>(kTailOffset), '\x90');
    program.insert(program.end(), tail.begin(), tail.end());
    return program;
  }
  // The section names and the section table are written anew behind the program's bytes, with
  // the tail's name and header added; the old ones stay where they were, unused.
  size_t table = Get(program, kShoffAt, 8);
  size_t count = Get(program, kShnumAt, 2);
  size_t names_index = Get(program, kShstrndxAt, 2);
  size_t names_header = table + names_index * kSectionHeaderBytes;
  size_t names = Get(program, names_header + kOffsetAt, 8);
  size_t names_bytes = Get(program, names_header + kSizeAt, 8);

  std::vector<char> out = program;
  size_t new_names = out.size();
  out.insert(out.end(), program.begin() + static_cast<std::ptrdiff_t>(names),
             program.begin() + static_cast<std::ptrdiff_t>(names + names_bytes));
  out.insert(out.end(), pc::kTailSection, pc::kTailSection + sizeof pc::kTailSection);
  out.resize((out.size() + 7) / 8 * 8, '\0');
  size_t new_table = out.size();
  out.insert(out.end(), program.begin() + static_cast<std::ptrdiff_t>(table),
             program.begin() + static_cast<std::ptrdiff_t>(table + count * kSectionHeaderBytes));
  size_t tail_header = out.size();
  out.resize(out.size() + kSectionHeaderBytes, '\0');
  size_t tail_at = out.size();
  out.insert(out.end(), tail.begin(), tail.end());

  size_t moved_names_header = new_table + names_index * kSectionHeaderBytes;
  Put(&out, moved_names_header + kOffsetAt, new_names, 8);
  Put(&out, moved_names_header + kSizeAt, names_bytes + sizeof pc::kTailSection, 8);
  Put(&out, tail_header + kNameAt, names_bytes, 4);
  Put(&out, tail_header + kTypeAt, kProgbits, 4);
  Put(&out, tail_header + kOffsetAt, tail_at, 8);
  Put(&out, tail_header + kSizeAt, tail.size(), 8);
  Put(&out, tail_header + kAlignAt, 1, 8);
  Put(&out, kShoffAt, new_table, 8);
  Put(&out, kShnumAt, count + 1, 2);
  return out;
}
