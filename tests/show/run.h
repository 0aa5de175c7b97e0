// Running the built executable as a user would, with typed lines on standard input.
#pragma once
#include <string>
#include <vector>

struct RunResult {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `exe` with `args`, feeding `input` to standard input, in a scratch folder as the
// working directory when `cwd` is not empty.
RunResult RunProgram(const std::string& exe, const std::vector<std::string>& args,
                     const std::string& input, const std::string& cwd = "");

// A fresh empty folder under the system's temporary folder.
std::string MakeScratchDir();
std::string ReadFile(const std::string& path);
