// What an installed velmora brings beside the program, checked the same way for `cmake
// --install` and for the Debian package: menu entry, icons, AppStream metainfo, manual page,
// shell completions, copyright.
#pragma once
#include <string>

// Adds a test failure for each thing missing or wrong under `prefix` (/usr of the package).
void ExpectInstalledTree(const std::string& prefix);

// Makes the Debian package of the build that made `program` (cpack -G DEB) in `dir`: the
// package's path, or "" with cpack's output in `log`.
std::string MakeDebianPackage(const std::string& program, const std::string& dir, std::string* log);
