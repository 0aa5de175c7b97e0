// DOS services: files through the host's file system, a heap with a fixed budget, program exit.
#include "pc/dos.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pc/dos_internal.h"
#include "pc/exe_image.h"
#include "pc/profile.h"
#include "pc/sinks.h"
#include "pc/soundcard.h"

namespace pc {
namespace {

std::string exe_path;
// An open file: the host's file, or for the program's own file a stream over its image, whose
// bytes the entry keeps.
struct OpenFile {
  std::FILE* file = nullptr;
  std::vector<char> image;
};
std::vector<OpenFile> files;
size_t heap_budget_bytes = 0;
size_t heap_used_bytes = 0;
// Holds each live block's charged size, from Paragraphs, so DosFree gives back exactly what
// DosAlloc took.
std::unordered_map<void*, size_t> blocks;
constexpr int kDosFileNotFound = 2;
constexpr int kDosAccessDenied = 5;
int last_error = 0;

// DOS hands out memory in 16-byte paragraphs, plus one paragraph for its arena header.
size_t Paragraphs(size_t bytes) { return (bytes + 15) / 16 * 16 + 16; }

// The product needs 128 bits: in 64 it would overflow for reads beyond about 9 MB. At 1,000,000
// bytes/s, 500 bytes take 500,000,000 ps.
Picos DiskPs(int64_t bytes) {
  return static_cast<Picos>(static_cast<__int128>(bytes) * kPicosPerSecond /
                            Profile().disk_bytes_per_s);
}

}  // namespace

const std::string& ExePath() { return exe_path; }

int DosLastError() { return last_error; }

int DosOpen(const std::string& path) {
  Spend(Profile().dos_call_ps + Profile().disk_seek_ps);
  OpenFile opened;
  int error = 0;
  if (!exe_path.empty() && path == exe_path) {
    error = ReadExeImage(path, &opened.image);
    if (error == 0) opened.file = fmemopen(opened.image.data(), opened.image.size(), "rb");
  } else {
    opened.file = std::fopen(path.c_str(), "rb");
  }
  if (opened.file == nullptr) {
    if (error == 0) error = errno;
    last_error = error == EACCES || error == EPERM ? kDosAccessDenied : kDosFileNotFound;
    return -1;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].file == nullptr) {
      files[i] = std::move(opened);
      return static_cast<int>(i);
    }
  }
  files.push_back(std::move(opened));
  return static_cast<int>(files.size() - 1);
}

int64_t DosRead(int handle, void* buffer, int64_t bytes) {
  Spend(Profile().dos_call_ps);
  if (handle < 0 || static_cast<size_t>(handle) >= files.size() || files[handle].file == nullptr) {
    return -1;
  }
  size_t got = std::fread(buffer, 1, static_cast<size_t>(bytes), files[handle].file);
  if (got < static_cast<size_t>(bytes) && std::ferror(files[handle].file)) return -1;
  Spend(DiskPs(static_cast<int64_t>(got)));
  return static_cast<int64_t>(got);
}

bool DosSeek(int handle, int64_t offset) {
  Spend(Profile().dos_call_ps);
  if (handle < 0 || static_cast<size_t>(handle) >= files.size() || files[handle].file == nullptr) {
    return false;
  }
  if (offset < 0) return false;
  return std::fseek(files[handle].file, static_cast<long>(offset), SEEK_SET) == 0;
}

void DosClose(int handle) {
  Spend(Profile().dos_call_ps);
  if (handle < 0 || static_cast<size_t>(handle) >= files.size() || files[handle].file == nullptr) {
    return;
  }
  std::fclose(files[handle].file);
  files[handle] = {};
}

void* DosAlloc(size_t bytes) {
  Spend(Profile().dos_call_ps);
  size_t need = Paragraphs(bytes);
  // heap_used_bytes never exceeds the budget, so the subtraction cannot wrap. A 100-byte request
  // is charged 112 + 16 = 128.
  if (need > heap_budget_bytes - heap_used_bytes) return nullptr;
  // A zero-byte request still gets a real block, so its pointer is non-null and a unique key in
  // `blocks`.
  void* block = std::calloc(1, bytes == 0 ? 1 : bytes);
  if (block == nullptr) return nullptr;
  // Fresh memory is not cleared on the PC; the show clears what it relies on. A fixed pattern
  // keeps runs identical.
  for (size_t i = 0; i < bytes; ++i) static_cast<uint8_t*>(block)[i] = 0xCC;
  blocks[block] = need;
  heap_used_bytes += need;
  return block;
}

void DosFree(void* block) {
  Spend(Profile().dos_call_ps);
  auto it = blocks.find(block);
  // Null and unknown pointers are ignored, though the call's time is already spent.
  if (it == blocks.end()) return;
  heap_used_bytes -= it->second;
  blocks.erase(it);
  std::free(block);
}

// Not all of this can go to one request: with 128 bytes free, 112 fit, but 113 need 144.
size_t DosHeapFree() { return heap_budget_bytes - heap_used_bytes; }

void DosExit(int code) {
  // The player's fill is done with before the host takes the process down around it.
  detail::StopSoundCardThread();
  // The program's hook ends the run itself and does not return; a host whose hook returns (the
  // page) ends here.
  if (ExitHook hook = detail::exit_hook()) hook(code);
  std::fflush(stdout);
  std::exit(code);
}

namespace detail {
void ResetDos(const std::string& path, size_t memory_kb) {
  exe_path = path;
  for (OpenFile& f : files) {
    if (f.file != nullptr) std::fclose(f.file);
  }
  files.clear();
  for (auto& [block, size] : blocks) std::free(block);
  blocks.clear();
  heap_budget_bytes = memory_kb * 1024;
  heap_used_bytes = 0;
}
}  // namespace detail

}  // namespace pc
