// Temporary names, the claims on output names, the table of paths that a signal removes, and the
// outputs waiting to be renamed into place at the end of the run.
#include "host/outputs/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "host/shared/exit_codes.h"

namespace {

constexpr const char* kPartEnding = ".velmora-part";
constexpr const char* kLockEnding = ".velmora-lock";
constexpr const char* kFolderLock = ".velmora-frames-lock";

// The record getdents64 fills (the kernel's struct linux_dirent64).
struct linux_dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[256];
};

// What a signal handler may read: each slot's path is complete before its flag is set, and the
// flag is cleared before the path is changed.
constexpr int kSlots = 64;
constexpr size_t kPathBytes = 4096;
char remembered[kSlots][kPathBytes];
Remove remove_how[kSlots];
std::atomic<bool> in_use[kSlots];
static_assert(std::atomic<bool>::is_always_lock_free, "read by the signal handler");
std::mutex slots_mutex;

std::vector<PendingOutput*> pending;
bool stop_asked_while_committing = false;

// The signals that end a run.
sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (EndingSignal sig : kEndingSignals) sigaddset(&set, sig.number);
  return set;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string LastPart(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Sixteen hex digits from the kernel's random source.
std::string RandomPart() {
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, 0) != sizeof bits) {
    // No entropy to be had: the clock and the process still make a name, and O_EXCL keeps a
    // guessed one from being used.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    bits = static_cast<uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
           static_cast<uint64_t>(getpid()) << 32 ^ static_cast<uint64_t>(now.tv_sec);
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

// ".NAME.RANDOM[.TAG].velmora-part" beside `path`.
std::string RandomNameBeside(const std::string& path, const char* tag) {
  std::string name = FolderOf(path) + "/." + LastPart(path) + "." + RandomPart();
  if (tag != nullptr) name += std::string(".") + tag;
  return name + kPartEnding;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The folder's real name, for telling whether two names are one; the name as given when it
// cannot be resolved (the output then fails on its own).
std::string RealFolder(const std::string& dir) {
  char* real = realpath(dir.c_str(), nullptr);
  if (real == nullptr) return dir;
  std::string out = real;
  std::free(real);
  return out;
}

// The run's outputs by name, so that one name is not given to two of them.
struct RunName {
  int id;
  std::string option, shown, key;
  bool folder;
};
std::vector<RunName> run_names;
int next_run_name = 0;

void ForgetRunName(int id) {
  for (auto it = run_names.begin(); it != run_names.end(); ++it) {
    if (it->id == id) {
      run_names.erase(it);
      return;
    }
  }
}

int AddRunName(const char* option, const std::string& shown, const std::string& key, bool folder) {
  run_names.push_back(RunName{next_run_name, option, shown, key, folder});
  return next_run_name++;
}

// Whether a file of this run's is being written inside the folder another run claims: its own
// lock held. Used by a folder of frames on the locks in it.
bool HeldByAnother(const std::string& lock_path) {
  int fd = open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool held = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_SH | LOCK_NB) != 0 &&
              errno == EWOULDBLOCK;
  close(fd);
  return held;
}

// The standard descriptor a name under /dev or /proc stands for, or -1.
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

bool UnderSystemFolders(const std::string& path) {
  return path.starts_with("/dev/") || path.starts_with("/proc/");
}

// A single file waiting under its temporary name.
class PendingFile : public PendingOutput {
 public:
  PendingFile(const char* option, Temporary temp, const std::string& path, OutputClaim claim)
      : option_(option), temp_(std::move(temp)), path_(path), claim_(std::move(claim)) {}
  bool Commit(std::string* error) override {
    if (int err = placed_.Place(temp_.path, path_); err != 0) {
      *error = WriteFailure(option_, path_, err);
      return false;
    }
    return true;
  }
  void Undo() override { placed_.Undo(); }
  void Settle() override {
    placed_.Settle();
    ForgetPath(temp_.slot);  // the temporary's name is gone: it is the output now
    temp_.slot = -1;
    claim_.Release();
  }
  void Discard() override {
    RemoveTemporary(&temp_);
    claim_.Release();
  }
  std::string Describe() const override { return std::string(option_) + ": " + ShownName(path_); }

 private:
  const char* option_;
  Temporary temp_;
  std::string path_;
  PlacedFile placed_;
  OutputClaim claim_;
};
std::vector<std::unique_ptr<PendingFile>> pending_files;
std::atomic<bool> output_failed{false};

}  // namespace

std::string ShownName(const std::string& path) {
  bool plain = true;
  for (char c : path) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '"' || c == '\\') plain = false;
  }
  if (plain && !path.empty()) return path;
  std::string out = "\"";
  for (char c : path) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20 || u == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", u);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string WriteFailure(const char* option, const std::string& path, int err) {
  return std::string(option) + ": cannot write " + ShownName(path) + ": " + std::strerror(err);
}

int RememberPath(const std::string& path, Remove how) {
  if (path.size() >= kPathBytes) return -1;
  std::lock_guard<std::mutex> lock(slots_mutex);
  for (int i = 0; i < kSlots; ++i) {
    if (in_use[i].load()) continue;
    std::memcpy(remembered[i], path.c_str(), path.size() + 1);
    remove_how[i] = how;
    in_use[i].store(true);
    return i;
  }
  return -1;
}

void ForgetPath(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  std::lock_guard<std::mutex> lock(slots_mutex);
  in_use[slot].store(false);
}

void RemoveRememberedPaths() {
  for (Remove how : {Remove::kFile, Remove::kFolderOfFiles, Remove::kFolderIfEmpty}) {
    for (int i = 0; i < kSlots; ++i) {
      if (!in_use[i].load() || remove_how[i] != how) continue;
      if (how == Remove::kFile) unlink(remembered[i]);
      if (how == Remove::kFolderOfFiles) RemoveFolderOfFiles(remembered[i]);
      if (how == Remove::kFolderIfEmpty) rmdir(remembered[i]);
    }
  }
}

void RemoveFolderOfFiles(const char* path) {
  int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  // getdents64 rather than readdir: a plain system call, safe in a signal handler.
  alignas(8) char entries[8192];
  for (;;) {
    long n = syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const linux_dirent64*>(entries + at);
      const char* name = entry->d_name;
      bool dots = name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
      if (!dots) unlinkat(dir, name, 0);
      at += entry->d_reclen;
    }
  }
  close(dir);
  rmdir(path);
}

HoldEndingSignals::HoldEndingSignals() {
  sigset_t ending = EndingSignals();
  pthread_sigmask(SIG_BLOCK, &ending, &before_);
}

HoldEndingSignals::~HoldEndingSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

bool IsOwnName(const std::string& name) {
  return name.ends_with(kPartEnding) || name.ends_with(kLockEnding) || name == kFolderLock;
}

bool MakeTemporary(const std::string& path, const char* tag, Temporary* made, int* err) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = RandomNameBeside(path, tag);
    // Made and remembered as one step: a stop in between cannot leave it behind.
    HoldEndingSignals hold;
    int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      *err = errno;
      return false;
    }
    made->path = std::move(name);
    made->fd = fd;
    made->slot = RememberPath(made->path);
    return true;
  }
  *err = EEXIST;
  return false;
}

void RemoveTemporary(Temporary* temp) {
  if (temp->fd >= 0) close(temp->fd);
  temp->fd = -1;
  if (temp->slot >= 0) {
    unlink(temp->path.c_str());
    ForgetPath(temp->slot);
    temp->slot = -1;
  }
}

bool MakeTemporaryFolder(const std::string& path, const char* tag, std::string* made, int* slot,
                         int* err) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = RandomNameBeside(path, tag);
    HoldEndingSignals hold;
    if (mkdir(name.c_str(), 0755) != 0) {
      if (errno == EEXIST) continue;
      *err = errno;
      return false;
    }
    *made = std::move(name);
    *slot = RememberPath(*made, Remove::kFolderOfFiles);
    return true;
  }
  *err = EEXIST;
  return false;
}

bool CheckOutputTarget(const char* option, const std::string& path, bool direct_ok, Target* target,
                       std::string* error) {
  *target = Target::kReplaced;
  std::string shown = ShownName(path);
  if (IsOwnName(LastPart(path))) {
    *error = std::string(option) + ": " + shown +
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
    *error = std::string(option) + ": cannot write " + shown + ": it is not a file, FIFO or device";
    return false;
  }
  if (special) {
    if (!direct_ok) {
      *error = std::string(option) + ": cannot write " + shown +
               ": it is not a regular file (the output is renamed into place when complete)";
      return false;
    }
    *target = Target::kDirect;
    return true;
  }
  struct stat own, input;
  if (stat("/proc/self/exe", &own) == 0 && SameFile(st, own)) {
    *error = std::string(option) + ": " + shown + " is the program itself";
    return false;
  }
  if (fstat(STDIN_FILENO, &input) == 0 && S_ISREG(input.st_mode) && SameFile(st, input)) {
    *error = std::string(option) + ": " + shown + " is the run's standard input";
    return false;
  }
  return true;
}

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

int HeldLock::Take(const std::string& lock_path) {
  Release();
  // The lock may be removed by the run that held it just after it was opened here, or replaced
  // by a run that found it left over: then the lock taken is on a file no longer under that
  // name, and it is taken again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool made = false;
    int slot = -1;
    int fd;
    {
      HoldEndingSignals hold;
      fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd >= 0) {
        made = true;
        slot = RememberPath(lock_path);
      }
    }
    if (fd < 0) {
      if (errno != EEXIST) return errno;
      fd = open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        if (errno == ENOENT) continue;
        return errno == ELOOP ? ENOLCK : errno;
      }
      struct stat st;
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return ENOLCK;
      }
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      // A lock just made here can be held already by a run that took it for one left over:
      // it is that run's now, and stays.
      ForgetPath(slot);
      close(fd);
      return err;
    }
    struct stat held, named;
    if (fstat(fd, &held) != 0 || lstat(lock_path.c_str(), &named) != 0 || !SameFile(held, named)) {
      ForgetPath(slot);
      close(fd);
      continue;
    }
    if (!made) {
      // Left by a run that has ended (its lock went with the process): a lock of this run's own
      // takes its place, renamed over it while it is held, so that it is removed by its maker.
      Temporary fresh;
      int err = 0;
      if (!MakeTemporary(lock_path, "lock", &fresh, &err)) {
        close(fd);
        return err;
      }
      flock(fresh.fd, LOCK_EX | LOCK_NB);
      bool renamed;
      {
        HoldEndingSignals hold;
        renamed = std::rename(fresh.path.c_str(), lock_path.c_str()) == 0;
        if (renamed) {
          ForgetPath(fresh.slot);
          fresh.slot = RememberPath(lock_path);
        }
      }
      err = errno;
      close(fd);
      if (!renamed) {
        RemoveTemporary(&fresh);
        return err;
      }
      fd = fresh.fd;
      slot = fresh.slot;
    }
    path_ = lock_path;
    fd_ = fd;
    slot_ = slot;
    return 0;
  }
  return EWOULDBLOCK;
}

void HeldLock::Release() {
  if (fd_ < 0) return;
  // Removed while still held, so that a run waiting on it sees it gone and makes a new one; and
  // only while it is the one under that name.
  ForgetPath(slot_);
  slot_ = -1;
  struct stat held, named;
  if (fstat(fd_, &held) == 0 && lstat(path_.c_str(), &named) == 0 && SameFile(held, named)) {
    unlink(path_.c_str());
  }
  close(fd_);
  fd_ = -1;
}

OutputClaim& OutputClaim::operator=(OutputClaim&& other) noexcept {
  if (this != &other) {
    Release();
    lock_ = std::move(other.lock_);
    entry_ = std::exchange(other.entry_, -1);
  }
  return *this;
}

namespace {

// "OPTION: NAME is being written by another run", or the failure to make the lock.
std::string LockFailure(const char* option, const std::string& path, int err) {
  if (err == EWOULDBLOCK) {
    return std::string(option) + ": " + ShownName(path) + " is being written by another run";
  }
  if (err == ENOLCK) {
    return std::string(option) + ": cannot write " + ShownName(path) +
           ": the name of its lock is taken by something that is not a lock";
  }
  return WriteFailure(option, path, err);
}

}  // namespace

bool OutputClaim::TakeFile(const char* option, const std::string& path, std::string* error) {
  Release();
  std::string folder = RealFolder(FolderOf(path));
  std::string key = folder + "/" + LastPart(path);
  for (const RunName& other : run_names) {
    if (!other.folder && other.key == key) {
      *error = std::string(option) + ": " + ShownName(path) + " is also the " + other.option +
               " output of this run";
      return false;
    }
    if (other.folder && other.key == folder) {
      *error = std::string(option) + ": " + ShownName(path) + " is inside the " + other.option +
               " folder of this run";
      return false;
    }
  }
  std::string lock_path = FolderOf(path) + "/." + LastPart(path) + kLockEnding;
  if (int err = lock_.Take(lock_path); err != 0) {
    *error = LockFailure(option, path, err);
    return false;
  }
  // Taken before the folder's lock is looked at, as a folder of frames takes its own before it
  // looks at the files in it: of two runs starting at once, one sees the other.
  if (HeldByAnother(FolderOf(path) + "/" + kFolderLock)) {
    lock_.Release();
    *error = std::string(option) + ": " + ShownName(path) +
             " is inside a --frames folder being written by another run";
    return false;
  }
  entry_ = AddRunName(option, ShownName(path), key, false);
  return true;
}

bool OutputClaim::TakeDirect(const char* option, const std::string& path, std::string* error) {
  Release();
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && !S_ISCHR(st.st_mode)) {
    // One stream into one FIFO or file (a device takes any number).
    std::string key = "#" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    for (const RunName& other : run_names) {
      if (other.key == key) {
        *error = std::string(option) + ": " + ShownName(path) + " is also the " + other.option +
                 " output of this run";
        return false;
      }
    }
    entry_ = AddRunName(option, ShownName(path), key, false);
  }
  return true;
}

bool OutputClaim::TakeFolder(const char* option, const std::string& dir, std::string* error) {
  Release();
  std::string key = RealFolder(dir);
  for (const RunName& other : run_names) {
    if (other.key.starts_with(key + "/") &&
        other.key.find('/', key.size() + 1) == std::string::npos) {
      *error = std::string(option) + ": " + ShownName(dir) + " holds the " + other.option +
               " output " + other.shown + " of this run";
      return false;
    }
  }
  if (int err = lock_.Take(dir + "/" + kFolderLock); err != 0) {
    *error = LockFailure(option, dir, err);
    return false;
  }
  // Another run's file being written in the folder: its lock is held.
  if (DIR* d = opendir(dir.c_str())) {
    std::string busy;
    while (dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name.size() > 1 + std::strlen(kLockEnding) && name[0] == '.' &&
          name.ends_with(kLockEnding) && HeldByAnother(dir + "/" + name)) {
        busy = name.substr(1, name.size() - 1 - std::strlen(kLockEnding));
        break;
      }
    }
    closedir(d);
    if (!busy.empty()) {
      lock_.Release();
      *error = std::string(option) + ": " + ShownName(dir + "/" + busy) +
               " is being written by another run";
      return false;
    }
  }
  entry_ = AddRunName(option, ShownName(dir), key, true);
  return true;
}

void OutputClaim::Release() {
  lock_.Release();
  if (entry_ >= 0) ForgetRunName(entry_);
  entry_ = -1;
}

int PlacedFile::Place(const std::string& temp, const std::string& path) {
  temp_ = temp;
  path_ = path;
  kept_.clear();
  placed_ = false;
  struct stat st;
  bool renamed_aside = false;
  if (lstat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return EISDIR;
    // What is there gets a second name of this run's, so that `path` is never missing while
    // the new file takes its place; a file system without links has it renamed aside.
    for (int attempt = 0; attempt < 16 && kept_.empty(); ++attempt) {
      std::string name = RandomNameBeside(path, "old");
      if (link(path.c_str(), name.c_str()) == 0) {
        kept_ = name;
      } else if (errno != EEXIST) {
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) != 0) {
          return errno;
        }
        kept_ = name;
        renamed_aside = true;
      }
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    if (renamed_aside) {
      std::rename(kept_.c_str(), path.c_str());
    } else if (!kept_.empty()) {
      unlink(kept_.c_str());
    }
    kept_.clear();
    return err;
  }
  placed_ = true;
  return 0;
}

void PlacedFile::Undo() {
  if (!placed_) return;
  placed_ = false;
  // The new file goes back under its temporary name, and what was there comes back.
  if (std::rename(path_.c_str(), temp_.c_str()) != 0) unlink(path_.c_str());
  if (!kept_.empty()) std::rename(kept_.c_str(), path_.c_str());
  kept_.clear();
}

void PlacedFile::Settle() {
  if (!kept_.empty()) unlink(kept_.c_str());
  kept_.clear();
  placed_ = false;
}

void AddPendingOutput(PendingOutput* output) { pending.push_back(output); }

void AddPendingFile(const char* option, Temporary temp, const std::string& path,
                    OutputClaim claim) {
  pending_files.push_back(
      std::make_unique<PendingFile>(option, std::move(temp), path, std::move(claim)));
  pending.push_back(pending_files.back().get());
}

bool ClaimedFile::Open(const char* option, const std::string& path, const char* mode,
                       std::string* error) {
  Drop();
  path_ = path;
  Target target;
  if (!CheckOutputTarget(option, path, true, &target, error)) return false;
  direct_ = target == Target::kDirect;
  int fd = -1;
  if (direct_) {
    if (!claim_.TakeDirect(option, path, error)) return false;
    int named = DescriptorNamed(path);
    fd = named >= 0 ? fcntl(named, F_DUPFD_CLOEXEC, 3)
                    : open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  } else {
    if (!claim_.TakeFile(option, path, error)) return false;
    int err = 0;
    if (MakeTemporary(path, nullptr, &temp_, &err)) {
      fd = temp_.fd;
    } else {
      errno = err;
    }
  }
  if (fd >= 0) file_ = fdopen(fd, mode);
  if (file_ == nullptr) {
    *error = WriteFailure(option, path, errno);
    if (fd >= 0) close(fd);
    temp_.fd = -1;
    Drop();
    return false;
  }
  temp_.fd = -1;  // the FILE has it
  return true;
}

int ClaimedFile::Sync() {
  if (file_ == nullptr) return 0;
  if (std::fflush(file_) != 0) return errno != 0 ? errno : EIO;
  if (std::ferror(file_)) return EIO;
  if (!direct_ && fsync(fileno(file_)) != 0) return errno;
  return 0;
}

int ClaimedFile::CloseFile() {
  if (file_ == nullptr) return 0;
  int err = Sync();
  if (std::fclose(file_) != 0 && err == 0) err = errno;
  file_ = nullptr;
  return err;
}

void ClaimedFile::HandOver(const char* option) {
  if (direct_) {
    claim_.Release();
    return;
  }
  AddPendingFile(option, std::move(temp_), path_, std::move(claim_));
  temp_ = Temporary{};  // the temporary is the end of the run's now
}

int ClaimedFile::RenameNow() {
  if (direct_) {
    claim_.Release();
    return 0;
  }
  if (std::rename(temp_.path.c_str(), path_.c_str()) != 0) return errno;
  ForgetPath(temp_.slot);
  temp_ = Temporary{};
  claim_.Release();
  return 0;
}

void ClaimedFile::ForgetTemporary() {
  ForgetPath(temp_.slot);
  temp_.slot = -1;
}

void ClaimedFile::Drop() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
  RemoveTemporary(&temp_);
  temp_ = Temporary{};
  claim_.Release();
}

bool CommitPendingOutputs(std::string* errors) {
  HoldEndingSignals hold;
  bool ok = true;
  size_t placed = 0;
  for (; placed < pending.size(); ++placed) {
    std::string error;
    if (!pending[placed]->Commit(&error)) {
      ok = false;
      *errors += (errors->empty() ? "" : "\n") + error;
      break;
    }
  }
  if (ok) {
    for (PendingOutput* output : pending) output->Settle();
  } else {
    // All or nothing: what the ones before had replaced comes back.
    while (placed-- > 0) pending[placed]->Undo();
    for (PendingOutput* output : pending) output->Discard();
  }
  pending.clear();
  if (ok) {
    // A stop asked for while the outputs went into place finds the run done: it ends with them.
    sigset_t ending = EndingSignals();
    timespec now{0, 0};
    while (sigtimedwait(&ending, nullptr, &now) > 0) stop_asked_while_committing = true;
  }
  return ok;
}

bool StopAskedWhileCommitting() { return stop_asked_while_committing; }

int DiscardPendingOutputs(const std::string& why, std::string* notes) {
  int count = static_cast<int>(pending.size());
  for (PendingOutput* output : pending) {
    output->Discard();
    *notes += (notes->empty() ? "" : "\n") + output->Describe() + " was not written: " + why;
  }
  pending.clear();
  return count;
}

void NoteOutputFailed() { output_failed.store(true); }
bool AnOutputFailed() { return output_failed.load(); }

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
