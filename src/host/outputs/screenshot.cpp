// Screenshots: the picture as a PNG, and the pictures folder it goes into.
#include "host/outputs/screenshot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <vector>

#include "host/outputs/frame_png.h"
#include "host/outputs/remembered_paths.h"
#include "host/outputs/shown_name.h"
#include "host/outputs/temporary.h"
#include "host/outputs/write_all.h"
#include "pc/vga.h"

namespace {

bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The value of `key`="..." in a user-dirs.dirs file, "$HOME" expanded; "" if none.
std::string FromUserDirs(const std::string& file, const std::string& home, std::string_view key) {
  std::ifstream in(file);
  const std::string kKey = std::string(key) + "=";
  for (std::string line; std::getline(in, line);) {
    std::string_view l = line;
    while (!l.empty() && (l.front() == ' ' || l.front() == '\t')) l.remove_prefix(1);
    if (!l.starts_with(kKey)) continue;
    l.remove_prefix(kKey.size());
    if (l.size() >= 2 && l.front() == '"' && l.back() == '"') l = l.substr(1, l.size() - 2);
    std::string value(l);
    if (value.starts_with("$HOME")) value = home + value.substr(5);
    return value;
  }
  return "";
}

// zlib's default level: a screenshot is one picture, made while the window waits.
constexpr int kScreenshotPngLevel = 6;

}  // namespace

bool WriteScreenshotPng(const std::string& path, const uint8_t* pixels, int width, int height,
                        const uint8_t* dac, int sx, int sy, std::string* error, bool* taken) {
  if (taken != nullptr) *taken = false;
  const int w = width * sx, h = height * sy;
  const size_t line_bytes = static_cast<size_t>(w) * 3;
  std::vector<uint8_t> rgb(line_bytes * static_cast<size_t>(h));
  for (int y = 0; y < height; ++y) {
    uint8_t* line = &rgb[static_cast<size_t>(y) * sy * line_bytes];
    for (int x = 0; x < w; ++x) {
      const uint8_t* e = dac + pixels[y * width + x / sx] * 3;
      for (int c = 0; c < 3; ++c) line[static_cast<size_t>(x) * 3 + c] = pc::DacTo8Bit(e[c]);
    }
    for (int k = 1; k < sy; ++k) std::memcpy(line + k * line_bytes, line, line_bytes);
  }
  std::vector<uint8_t> png;
  PngEncoder encoder(kScreenshotPngLevel);
  Temporary temp;
  int err = 0;
  bool ok = encoder.EncodeRgb(rgb.data(), w, h, &png);
  if (!ok) err = ENOMEM;
  ok = ok && MakeTemporary(path, nullptr, &temp, &err);
  if (ok && (!WriteAll(temp.fd, png.data(), png.size()) || fsync(temp.fd) != 0)) {
    ok = false;
    err = errno;
  }
  // Linked under its name, which fails when the name is taken: a screenshot never replaces a
  // file, even one made at the same moment by another run.
  if (ok && link(temp.path.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (ok) {
    close(temp.fd);
    unlink(temp.path.c_str());
    ForgetPath(temp.slot);
  } else {
    RemoveTemporary(&temp);
    if (taken != nullptr) *taken = err == EEXIST;
    *error =
        std::string("cannot write the screenshot ") + ShownName(path) + ": " + std::strerror(err);
  }
  return ok;
}

namespace {

// The user folder named `key` in the XDG user directories, from `value` (the environment's)
// or the user-dirs.dirs file; as xdg-user-dir has it, the home folder when neither names a
// folder that exists (and "." only without a home).
std::string UserFolder(std::string_view key, const char* value, const char* config_home,
                       const char* home) {
  if (value != nullptr && IsFolder(value)) return value;
  std::string h = home != nullptr ? home : "";
  std::string config = config_home != nullptr && *config_home != '\0' ? std::string(config_home)
                       : !h.empty()                                   ? h + "/.config"
                                                                      : "";
  if (!config.empty()) {
    std::string folder = FromUserDirs(config + "/user-dirs.dirs", h, key);
    if (IsFolder(folder)) return folder;
  }
  return IsFolder(h) ? h : ".";
}

}  // namespace

std::string PicturesFolder(const char* xdg_pictures, const char* config_home, const char* home) {
  return UserFolder("XDG_PICTURES_DIR", xdg_pictures, config_home, home);
}

std::string VideosFolderHere() {
  return UserFolder("XDG_VIDEOS_DIR", std::getenv("XDG_VIDEOS_DIR"), std::getenv("XDG_CONFIG_HOME"),
                    std::getenv("HOME"));
}

std::string PicturesFolderHere() {
  return PicturesFolder(std::getenv("XDG_PICTURES_DIR"), std::getenv("XDG_CONFIG_HOME"),
                        std::getenv("HOME"));
}

std::string TimeStampedName(std::time_t when, int count, const char* extension) {
  std::tm local{};
  localtime_r(&when, &local);
  char name[80];
  std::snprintf(name, sizeof name, "velmora-%04d%02d%02d-%02d%02d%02d-%d.%s", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, count,
                extension);
  return name;
}
