// The table of paths that a signal removes.
#include "host/outputs/remembered_paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

namespace {

// The record getdents64 fills (the kernel's struct linux_dirent64).
struct linux_dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[256];
};

// What a signal handler may read: each slot's path is complete before its flag is set, and the
// flag is cleared before the path is changed.
constexpr int kSlots = 64;
constexpr size_t kPathBytes = 4096;
char remembered[kSlots][kPathBytes];
Remove remove_how[kSlots];
int shared_fd[kSlots];  // the descriptor of a shared lock, else -1
std::atomic<bool> in_use[kSlots];
static_assert(std::atomic<bool>::is_always_lock_free, "read by the signal handler");
std::mutex slots_mutex;

}  // namespace

namespace {

int Remember(const std::string& path, Remove how, int fd) {
  if (path.size() >= kPathBytes) return -1;
  std::lock_guard<std::mutex> lock(slots_mutex);
  for (int i = 0; i < kSlots; ++i) {
    if (in_use[i].load()) continue;
    std::memcpy(remembered[i], path.c_str(), path.size() + 1);
    remove_how[i] = how;
    shared_fd[i] = fd;
    in_use[i].store(true);
    return i;
  }
  return -1;
}

// The shared lock on `fd` under `path` when no other run holds it: it is this run's alone for
// the moment it is removed.
void RemoveSharedLock(const char* path, int fd) {
  struct stat held, named;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && lstat(path, &named) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
    unlink(path);
  }
}

}  // namespace

int RememberPath(const std::string& path, Remove how) { return Remember(path, how, -1); }

int RememberSharedLock(const std::string& path, int fd) {
  return Remember(path, Remove::kFile, fd);
}

void ForgetPath(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  std::lock_guard<std::mutex> lock(slots_mutex);
  in_use[slot].store(false);
}

void RemoveRememberedPaths() {
  for (Remove how : {Remove::kFile, Remove::kFolderOfFiles, Remove::kFolderIfEmpty}) {
    for (int i = 0; i < kSlots; ++i) {
      if (!in_use[i].load() || remove_how[i] != how) continue;
      if (how == Remove::kFile && shared_fd[i] >= 0) {
        RemoveSharedLock(remembered[i], shared_fd[i]);
      } else if (how == Remove::kFile) {
        unlink(remembered[i]);
      }
      if (how == Remove::kFolderOfFiles) RemoveFolderOfFiles(remembered[i]);
      if (how == Remove::kFolderIfEmpty) rmdir(remembered[i]);
    }
  }
}

void RemoveFolderOfFiles(const char* path) {
  int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  // getdents64 rather than readdir: a plain system call, safe in a signal handler.
  alignas(8) char entries[8192];
  for (;;) {
    long n = syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const linux_dirent64*>(entries + at);
      const char* name = entry->d_name;
      bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
      if (!dots) unlinkat(dir, name, 0);
      at += entry->d_reclen;
    }
  }
  close(dir);
  rmdir(path);
}
