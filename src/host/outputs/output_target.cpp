// Output names checked before the show, and standard output as an output.
#include "host/outputs/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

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
  if (path == "/dev/stdin") return STDIN_FILENO;
  if (path == "/dev/stdout") return STDOUT_FILENO;
  if (path == "/dev/stderr") return STDERR_FILENO;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/"}) {
    std::string p = prefix;
    if (path.starts_with(p) && path.size() > p.size() &&
        path.find_first_not_of("0123456789", p.size()) == std::string::npos) {
      return std::atoi(path.c_str() + p.size());
    }
  }
  return -1;
}

bool CheckOutputTarget(const char* option, const std::string& path, bool direct_ok, Target* target,
                       std::string* write_path, std::string* error) {
  *target = Target::kReplaced;
  *write_path = path;
  std::string shown = ShownName(path);
  if (IsOwnName(LastPart(path))) {
    *error = OptionPrefix(option) + shown +
             ": names ending in .velmora-part or .velmora-lock are the program's own";
    return false;
  }
  const int named = DescriptorNamed(path);
  struct stat st, own, input;
  const bool have_input = fstat(STDIN_FILENO, &input) == 0;
  if (named == STDIN_FILENO) {
    *error = OptionPrefix(option) + shown + " is the run's standard input";
    return false;
  }
  if (stat(path.c_str(), &st) != 0) {
    // Nothing there: a new file, made beside the name (or a folder that cannot be read: making
    // the temporary says why). Nothing can be made among the process's own descriptors.
    if (named >= 0 || RealFolder(FolderOf(path)).starts_with("/proc/")) {
      *error = WriteFailure(option, path, errno);
      return false;
    }
    return true;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = WriteFailure(option, path, EISDIR);
    return false;
  }
  // Whatever name leads to them: the program, and what the run reads (a terminal it reads is
  // also the one it shows its text on).
  if (stat("/proc/self/exe", &own) == 0 && SameFile(st, own)) {
    *error = OptionPrefix(option) + shown + " is the program itself";
    return false;
  }
  if (have_input && !S_ISCHR(input.st_mode) && SameFile(st, input)) {
    *error = OptionPrefix(option) + shown + " is the run's standard input";
    return false;
  }
  // Written to directly: what cannot be replaced, and standard output in a file the shell made
  // for it.
  const bool special = S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode) ||
                       (named == STDOUT_FILENO && S_ISREG(st.st_mode));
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
  // A file is replaced whole wherever it lives; one reached through the links under /dev and
  // /proc (a descriptor, the working folder) is replaced under its own name.
  if (UnderSystemFolders(path)) {
    char* real = realpath(path.c_str(), nullptr);
    struct stat at_real;
    bool found = real != nullptr && stat(real, &at_real) == 0 && SameFile(st, at_real) &&
                 !std::string_view(real).starts_with("/proc/");
    if (found) *write_path = real;
    std::free(real);
    if (!found) {
      *error = OptionPrefix(option) + "cannot write " + shown +
               ": it has no name of its own to be replaced under";
      return false;
    }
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
