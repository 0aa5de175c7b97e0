// The paths a signal removes: the temporaries, locks and folders this run has made, kept in
// plain storage that a signal handler can read.
#pragma once
#include <string>

// A path to remove if the process is stopped by a signal: a file, a folder of files made by this
// run (emptied and removed), or a folder made by this run (removed if it is empty). Returns a
// slot for ForgetPath, or -1 when the table is full or the path too long (it is then not removed
// by a signal).
enum class Remove { kFile, kFolderOfFiles, kFolderIfEmpty };
int RememberPath(const std::string& path, Remove how = Remove::kFile);
// A lock file this run holds shared on `fd` with other runs (held_lock.h): removed only when no
// other run holds it as well, as its last holder removes it.
int RememberSharedLock(const std::string& path, int fd);
void ForgetPath(int slot);
// From a signal handler (or before a restart): removes every remembered path, files first, then
// the folders (async-signal-safe). A shared lock's own hold may go with it.
void RemoveRememberedPaths();
// Empties a folder of plain files and removes it (async-signal-safe).
void RemoveFolderOfFiles(const char* path);
