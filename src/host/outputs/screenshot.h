// F12's screenshot: the picture written as a PNG into the desktop's pictures folder as the XDG
// user directories name it, else the home folder.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

// A screenshot: the picture as 24-bit RGB, each pixel repeated sx times across and sy times
// down, written under a temporary name and given the name `path` when complete, never over a
// file that has it; false with the reason in `error` (and `taken` set when the name was).
bool WriteScreenshotPng(const std::string& path, const uint8_t* pixels, int width, int height,
                        const uint8_t* dac, int sx, int sy, std::string* error,
                        bool* taken = nullptr);

// The folder from `xdg_pictures` (the environment's XDG_PICTURES_DIR), else from the
// XDG_PICTURES_DIR line of user-dirs.dirs in `config_home` (XDG_CONFIG_HOME, or `home`/.config
// when null), with $HOME replaced by `home`; only a folder that exists counts. "." otherwise.
std::string PicturesFolder(const char* xdg_pictures, const char* config_home, const char* home);
// The same from this process's environment.
std::string PicturesFolderHere();
// The videos folder the same way (XDG_VIDEOS_DIR), from this process's environment.
std::string VideosFolderHere();

// "velmora-20261225-084102-1.png": the local time `when` and the count `count` of such files
// this run, with `extension`; the name of an F12 screenshot and of a capture.
std::string TimeStampedName(std::time_t when, int count, const char* extension);
