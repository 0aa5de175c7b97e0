// A small tmpfs that stands in for a full disk. Mounting needs root: elsewhere a test skips
// with the reason.
#pragma once
#include <sys/mount.h>

#include <filesystem>
#include <string>

class FullDisk {
 public:
  FullDisk(const std::string& path, const char* size) : path_(path) {
    std::filesystem::create_directory(path);
    mounted_ = mount("tmpfs", path.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
  }
  ~FullDisk() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;
  bool mounted() const { return mounted_; }
  static constexpr const char* kSkipped =
      "a small tmpfs stands in for a full disk, and mounting it needs root";

 private:
  std::string path_;
  bool mounted_ = false;
};
