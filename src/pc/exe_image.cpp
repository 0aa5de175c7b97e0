// The program's own file: the tail section of a 64-bit little-endian ELF program, read and written.
#include "pc/exe_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace pc {
namespace {

// ELF64 header and section header fields used here (System V ABI, 64-bit).
constexpr size_t kElfHeaderBytes = 64;
constexpr size_t kShoffAt = 0x28;      // e_shoff, 8 bytes
constexpr size_t kShentsizeAt = 0x3A;  // e_shentsize, 2 bytes
constexpr size_t kShnumAt = 0x3C;      // e_shnum, 2 bytes
constexpr size_t kShstrndxAt = 0x3E;   // e_shstrndx, 2 bytes
constexpr size_t kSectionHeaderBytes = 64;
constexpr size_t kNameAt = 0x00;    // sh_name, 4 bytes
constexpr size_t kTypeAt = 0x04;    // sh_type, 4 bytes
constexpr size_t kOffsetAt = 0x18;  // sh_offset, 8 bytes
constexpr size_t kSizeAt = 0x20;    // sh_size, 8 bytes
constexpr size_t kAlignAt = 0x30;   // sh_addralign, 8 bytes
constexpr uint64_t kProgbits = 1;   // SHT_PROGBITS

// Starts at the highest byte and shifts down, so bytes 34 12 give 0x12, then 0x1234. The cast to
// uint8_t keeps a char of 0x80 or more from sign-extending into the upper bits. Nothing checks the
// range: at + bytes must lie inside b.
uint64_t Le(const std::vector<char>& b, uint64_t at, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    v = v << 8 | static_cast<uint8_t>(b[static_cast<size_t>(at) + static_cast<size_t>(i)]);
  }
  return v;
}

// Overwrites bytes that already exist, lowest first, so the vector must have been grown
// beforehand. Bits of v above the field's width are dropped.
void Put(std::vector<char>* b, size_t at, uint64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    (*b)[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
  }
}

size_t Size(const std::vector<char>& b, size_t at, int bytes) {
  return static_cast<size_t>(Le(b, at, bytes));
}

// Appends until read returns 0, since one call may deliver less than a block. On false, errno
// still tells the reason and out keeps what had arrived.
bool ReadWhole(int fd, std::vector<char>* out) {
  char block[65'536];
  for (;;) {
    ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    out->insert(out->end(), block, block + got);
  }
}

}  // namespace

bool IsElfProgram(const std::vector<char>& file) {
  // The size test comes first so that every header field read later lies inside the file. The
  // magic is two literals because the E would otherwise count as a further digit of the hex
  // escape.
  return file.size() >= kElfHeaderBytes &&
         std::memcmp(file.data(),
                     "\x7f"
                     "ELF",
                     4) == 0 &&
         file[4] == 2 && file[5] == 1;
}

// The first section with the tail's name wins; place is written only when the result is true.
bool FindTailSection(const std::vector<char>& file, TailPlace* place) {
  if (!IsElfProgram(file)) return false;
  uint64_t table = Le(file, kShoffAt, 8);
  uint64_t entry = Le(file, kShentsizeAt, 2);
  uint64_t count = Le(file, kShnumAt, 2);
  uint64_t names_index = Le(file, kShstrndxAt, 2);
  // Dividing the room left avoids a product that could overflow: with 1,000 bytes, a table at 800
  // and 64-byte entries, 200 / 64 allows 3 headers. The earlier tests keep the divisor above 0 and
  // the subtraction from wrapping.
  if (entry < kSectionHeaderBytes || names_index >= count || table > file.size() ||
      count > (file.size() - table) / entry) {
    return false;
  }
  uint64_t names_at = table + names_index * entry;
  uint64_t names = Le(file, names_at + kOffsetAt, 8);
  uint64_t names_bytes = Le(file, names_at + kSizeAt, 8);
  if (names > file.size() || names_bytes > file.size() - names) return false;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t header = table + i * entry;
    uint64_t name = Le(file, header + kNameAt, 4);
    // The name must start inside the names and leave room for the full comparison, so memcmp never
    // runs past them.
    if (name >= names_bytes || names_bytes - name < sizeof kTailSection ||
        std::memcmp(file.data() + names + name, kTailSection, sizeof kTailSection) != 0) {
      continue;
    }
    uint64_t offset = Le(file, header + kOffsetAt, 8);
    uint64_t bytes = Le(file, header + kSizeAt, 8);
    // A size reaching past the end is cut to what the file holds: offset 900 and size 200 in 1,000
    // bytes give 100.
    if (offset > file.size()) return false;
    *place = {offset, std::min<uint64_t>(bytes, file.size() - offset)};
    return true;
  }
  return false;
}

// The program must already be a valid ELF file with 64-byte section headers, as nothing is checked
// here. Its bytes keep their offsets, so the copied headers still point to the right contents.
std::vector<char> WithTailSection(const std::vector<char>& program, const std::vector<char>& tail) {
  // The section names and the section table are written anew behind the program's bytes, with
  // the tail's name and header added; the old ones stay where they were, unused.
  size_t table = Size(program, kShoffAt, 8);
  size_t count = Size(program, kShnumAt, 2);
  size_t names_index = Size(program, kShstrndxAt, 2);
  size_t names_header = table + names_index * kSectionHeaderBytes;
  size_t names = Size(program, names_header + kOffsetAt, 8);
  size_t names_bytes = Size(program, names_header + kSizeAt, 8);

  std::vector<char> out = program;
  size_t new_names = out.size();
  out.insert(out.end(), program.begin() + static_cast<std::ptrdiff_t>(names),
             program.begin() + static_cast<std::ptrdiff_t>(names + names_bytes));
  out.insert(out.end(), kTailSection, kTailSection + sizeof kTailSection);
  // Rounds up to a multiple of 8 for the table's 8-byte fields: 1,001 becomes 1,008.
  out.resize((out.size() + 7) / 8 * 8, '\0');
  size_t new_table = out.size();
  out.insert(out.end(), program.begin() + static_cast<std::ptrdiff_t>(table),
             program.begin() + static_cast<std::ptrdiff_t>(table + count * kSectionHeaderBytes));
  // The fields not set below stay 0, among them the flags and the address, so the section is not
  // marked for loading into memory.
  size_t tail_header = out.size();
  out.resize(out.size() + kSectionHeaderBytes, '\0');
  size_t tail_at = out.size();
  out.insert(out.end(), tail.begin(), tail.end());

  // The headers were copied in order and the tail's comes last, so names_index still selects the
  // names header.
  size_t moved_names_header = new_table + names_index * kSectionHeaderBytes;
  Put(&out, moved_names_header + kOffsetAt, new_names, 8);
  Put(&out, moved_names_header + kSizeAt, names_bytes + sizeof kTailSection, 8);
  // The tail's name was appended right behind the old names, so their old length is its offset.
  Put(&out, tail_header + kNameAt, names_bytes, 4);
  Put(&out, tail_header + kTypeAt, kProgbits, 4);
  Put(&out, tail_header + kOffsetAt, tail_at, 8);
  Put(&out, tail_header + kSizeAt, tail.size(), 8);
  Put(&out, tail_header + kAlignAt, 1, 8);
  Put(&out, kShoffAt, new_table, 8);
  Put(&out, kShnumAt, count + 1, 2);
  return out;
}

// Returns 0 or an errno value, and changes image only on success. A file that is not such an ELF
// program is passed on unchanged.
int ReadExeImage(const std::string& path, std::vector<char>* image) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno;
  std::vector<char> file;
  bool read_all = ReadWhole(fd, &file);
  // Saved before close, which may set errno itself.
  int read_errno = errno;
  close(fd);
  if (!read_all) return read_errno;
  if (!IsElfProgram(file)) {
    *image = std::move(file);
    return 0;
  }
  // The filler puts the tail at offset kExeProgramBytes whatever the real program's size. Without
  // a tail section the filler alone is the image, still a success.
  image->assign(static_cast<size_t>(kExeProgramBytes), '\x90');
  TailPlace place;
  if (FindTailSection(file, &place)) {
    image->insert(image->end(), file.begin() + static_cast<std::ptrdiff_t>(place.offset),
                  file.begin() + static_cast<std::ptrdiff_t>(place.offset + place.bytes));
  }
  return 0;
}

}  // namespace pc
