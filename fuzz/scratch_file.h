// The one file a fuzz target writes each input into: under TMPDIR (fuzz.sh points it at a
// folder it removes), named after the target and the process, and removed when the process
// exits normally, so a fuzzing run leaves nothing behind.
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline const std::string& FuzzScratchFile(const char* target) {
  static const std::string path = [target] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/velmora-" +
                    target + "-fuzz-" + std::to_string(getpid());
    return p;
  }();
  static const bool removed_at_exit = [] {
    return std::atexit([] { std::remove(path.c_str()); }) == 0;
  }();
  (void)removed_at_exit;
  return path;
}
