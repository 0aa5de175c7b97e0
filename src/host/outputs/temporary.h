// The program's own files beside an output. Each output is written under a temporary name
// beside the name asked for, made by this run alone (O_CREAT|O_EXCL|O_NOFOLLOW, with a random
// part nobody can guess: ".NAME.RANDOM.velmora-part"), and remembered for removal by a signal.
// The lock beside a name is ".NAME.velmora-lock", a folder of frames holds its own
// (".velmora-frames-lock"). Names with those endings are the program's own and refused as
// outputs.
#pragma once
#include <string>

// The folder of `path` ("." or "/" when it has none) and its last part.
std::string FolderOf(const std::string& path);
std::string LastPart(const std::string& path);
// The folder's real name, for telling whether two names are one; the name as given when it
// cannot be resolved (the output then fails on its own).
std::string RealFolder(const std::string& dir);

// Whether `name` (the last part of a path) is one the program keeps for its temporaries and
// locks.
bool IsOwnName(const std::string& name);
// ".NAME.velmora-lock" beside `path`.
std::string LockPathFor(const std::string& path);
inline constexpr const char* kPartEnding = ".velmora-part";
inline constexpr const char* kLockEnding = ".velmora-lock";
// The lock inside a folder of frames.
inline constexpr const char* kFolderLockName = ".velmora-frames-lock";
// ".NAME.RANDOM[.TAG].velmora-part" beside `path`: a name nobody can guess, for this run to make
// with O_EXCL.
std::string RandomNameBeside(const std::string& path, const char* tag);

// A file made by this run beside `path` under a random name (`tag` before the ending when one
// output needs several), open for writing, remembered for removal by a signal.
struct Temporary {
  std::string path;
  int fd = -1;
  int slot = -1;
};
// False with the errno in `err` (nothing made).
bool MakeTemporary(const std::string& path, const char* tag, Temporary* made, int* err);
// Closes (if open) and removes it.
void RemoveTemporary(Temporary* temp);
// A folder made by this run beside `path` (or inside it, for `inside`) under a random name,
// remembered as a folder of files; false with the errno in `err`.
bool MakeTemporaryFolder(const std::string& path, const char* tag, std::string* made, int* slot,
                         int* err);
