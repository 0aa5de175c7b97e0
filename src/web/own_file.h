// The program's own file on the page: the program bytes as the native build pads them, then the
// tail made of the opening picture and the music module the page's data holds.
#pragma once

// The data's files at their places in the program's file system, and the own file made of them.
inline constexpr const char* kExePath = "/velmora.exe";
inline constexpr const char* kPicturePath = "/picture.bin";
inline constexpr const char* kModulePath = "/velmora.mod";

// Writes kExePath as DOS shows the native program's file: the DOS program's fixed image, then
// the tail; false when the data's files cannot be read or the file written.
bool WriteOwnFile();
