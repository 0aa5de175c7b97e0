// Temporary names and the program's own names beside an output.
#include "host/outputs/temporary.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/outputs/held_signals.h"
#include "host/outputs/remembered_paths.h"

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LastPart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RealFolder(const std::string& dir) {
  char* real = realpath(dir.c_str(), nullptr);
  if (real == nullptr) return dir;
  std::string out = real;
  std::free(real);
  return out;
}

namespace {

// `name`, cut short (never inside a UTF-8 character) where `more` bytes beside it would pass the
// longest name a folder takes.
std::string NameThatFits(const std::string& name, size_t more) {
  if (name.size() + more <= NAME_MAX) return name;
  size_t keep = NAME_MAX > more ? NAME_MAX - more : 0;
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep);
}

// Sixteen hex digits from the kernel's random source.
std::string RandomPart() {
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, 0) != sizeof bits) {
    // No entropy to be had: the clock and the process still make a name, and O_EXCL keeps a
    // guessed one from being used.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    bits = static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
           static_cast<uint64_t>(getpid()) << 32 ^ static_cast<uint64_t>(now.tv_sec);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

}  // namespace

std::string RandomNameBeside(const std::string& path, const char* tag) {
  std::string ending = "." + RandomPart();
  if (tag != nullptr) ending += std::string(".") + tag;
  ending += kPartEnding;
  return FolderOf(path) + "/." + NameThatFits(LastPart(path), ending.size() + 1) + ending;
}

std::string LockPathFor(const std::string& path) {
  std::string name = LastPart(path);
  if (name.size() + 1 + std::strlen(kLockEnding) <= NAME_MAX) {
    return FolderOf(path) + "/." + name + kLockEnding;
  }
  // A name too long for its lock beside it: the lock is named by its start and a digest of the
  // whole, the same for every run that asks for it.
  uint64_t digest = 0xcbf29ce484222325u;  // FNV-1a
  for (unsigned char c : name) digest = (digest ^ c) * 0x100000001b3u;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(digest));
  std::string ending = std::string(".") + hex + kLockEnding;
  return FolderOf(path) + "/." + NameThatFits(name, ending.size() + 1) + ending;
}

bool IsOwnName(const std::string& name) {
  return name.ends_with(kPartEnding) || name.ends_with(kLockEnding) || name == kFolderLockName;
}

bool MakeTemporary(const std::string& path, const char* tag, Temporary* made, int* err) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = RandomNameBeside(path, tag);
    // Made and remembered as one step: a stop in between cannot leave it behind.
    HoldEndingSignals hold;
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      *err = errno;
      return false;
    }
    made->path = std::move(name);
    made->fd = fd;
    made->slot = RememberPath(made->path);
    return true;
  }
  *err = EEXIST;
  return false;
}

void RemoveTemporary(Temporary* temp) {
  if (temp->fd >= 0) close(temp->fd);
  temp->fd = -1;
  if (temp->slot >= 0) {
    unlink(temp->path.c_str());
    ForgetPath(temp->slot);
    temp->slot = -1;
  }
}

bool MakeTemporaryFolder(const std::string& path, const char* tag, std::string* made, int* slot,
                         int* err) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = RandomNameBeside(path, tag);
    HoldEndingSignals hold;
    if (mkdir(name.c_str(), 0755) != 0) {
      if (errno == EEXIST) continue;
      *err = errno;
      return false;
    }
    *made = std::move(name);
    *slot = RememberPath(*made, Remove::kFolderOfFiles);
    return true;
  }
  *err = EEXIST;
  return false;
}
