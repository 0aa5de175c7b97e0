// Output names checked before the show, and standard output as an output.
#include "host/outputs/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/outputs/shown_name.h"
#include "host/outputs/temporary.h"

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool UnderSystemFolders(const std::string& path) {
  return path.starts_with("/dev/") || path.starts_with("/proc/");
}

}  // namespace

int DescriptorNamed(const std::string& path) {
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    std::string p = prefix;
    if (path.starts_with(p) && path.size() > p.size() &&
        path.find_first_not_of("0123456789", p.size()) == std::string::npos) {
      return std::atoi(path.c_str() + p.size());
    }
  }
  return -1;
}

bool CheckOutputTarget(const char* option, const std::string& path, bool direct_ok, Target* target,
                       std::string* error) {
  *target = Target::kReplaced;
  std::string shown = ShownName(path);
  if (IsOwnName(LastPart(path))) {
    *error = OptionPrefix(option) + shown +
             ": names ending in .velmora-part or .velmora-lock are the program's own";
    return false;
  }
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    // Nothing there (or a folder that cannot be read: making the temporary says why). Under
    // /dev and /proc there is nothing to make.
    if (UnderSystemFolders(path)) {
      *error = WriteFailure(option, path, errno);
      return false;
    }
    return true;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = WriteFailure(option, path, EISDIR);
    return false;
  }
  bool special = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || UnderSystemFolders(path);
  if (!special && !S_ISREG(st.st_mode)) {
    *error = OptionPrefix(option) + "cannot write " + shown + ": it is not a file, FIFO or device";
    return false;
  }
  if (special) {
    if (!direct_ok) {
      *error = OptionPrefix(option) + "cannot write " + shown +
               ": it is not a regular file (the output is renamed into place when complete)";
      return false;
    }
    *target = Target::kDirect;
    return true;
  }
  struct stat own, input;
  if (stat("/proc/self/exe", &own) == 0 && SameFile(st, own)) {
    *error = OptionPrefix(option) + shown + " is the program itself";
    return false;
  }
  if (fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode) && SameFile(st, input)) {
    *error = OptionPrefix(option) + shown + " is the run's standard input";
    return false;
  }
  return true;
}

bool NamesStandardOutput(const std::string& path) {
  if (DescriptorNamed(path) == STDOUT_FILENO) return true;
  struct stat named, out;
  return stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 &&
         !S_ISCHR(out.st_mode) && SameFile(named, out);
}

std::string StandardOutputFailure() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return "";
  int err = errno != 0 ? errno : EIO;
  std::clearerr(stdout);
  return std::string("standard output: ") + std::strerror(err);
}
