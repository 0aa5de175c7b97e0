// What an output's name may be, checked before the show: a file this run can replace, or a
// FIFO or device written to directly; and the process's standard output as an output.
#pragma once
#include <string>

// What an output's name is: absent or a regular file (written under a temporary name and
// renamed over it), or a FIFO, device or socket (or standard output, when it is a file the shell
// opened for it) written to directly.
enum class Target { kReplaced, kDirect };
// Checks an output's name before the show: not the program's own name, not a folder, not the
// running program or the run's standard input by any name, and (unless `direct_ok`) not a
// special file. `write_path` is the name to write: `path`, or for a file reached through the
// links under /dev and /proc, the file's own. False with `error` (one line) when it cannot be
// an output.
bool CheckOutputTarget(const char* option, const std::string& path, bool direct_ok, Target* target,
                       std::string* write_path, std::string* error);

// The descriptor a name such as /dev/stdout or /proc/self/fd/N stands for, or -1.
int DescriptorNamed(const std::string& path);

// Whether the output `path` is written into the process's standard output (/dev/stdout, or the
// file or pipe it is).
bool NamesStandardOutput(const std::string& path);

// Standard output flushed and checked: empty, or the line that says why it could not be
// written ("standard output: No space left on device").
std::string StandardOutputFailure();
