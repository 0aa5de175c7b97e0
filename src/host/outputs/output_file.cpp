// Temporary names, the claims on output names, the table of paths that a signal removes, and the
// outputs waiting to be renamed into place at the end of the run.
#include "host/outputs/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "host/shared/exit_codes.h"

namespace {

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

// A single file waiting under its temporary name.
class PendingFile : public PendingOutput {
 public:
  PendingFile(const char* option, const std::string& temp, int slot, const std::string& path,
              OutputClaim claim)
      : option_(option), temp_(temp), path_(path), slot_(slot), claim_(std::move(claim)) {}
  bool Commit(std::string* error) override {
    bool ok = std::rename(temp_.c_str(), path_.c_str()) == 0;
    if (!ok) *error = WriteFailure(option_, path_, errno);
    Discard();
    return ok;
  }
  void Discard() override {
    if (slot_ >= 0) {
      unlink(temp_.c_str());
      ForgetPath(slot_);
      slot_ = -1;
    }
    claim_.Release();
  }
  std::string Describe() const override { return std::string(option_) + ": " + path_; }

 private:
  const char* option_;
  std::string temp_, path_;
  int slot_;
  OutputClaim claim_;
};
std::vector<std::unique_ptr<PendingFile>> pending_files;
std::atomic<bool> output_failed{false};

// The signals that end a run, held back while the outputs are renamed into place.
sigset_t EndingSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (EndingSignal sig : kEndingSignals) sigaddset(&set, sig.number);
  return set;
}

}  // namespace

std::string TemporaryPath(const std::string& path, const char* tag) {
  std::string temp = path + "." + std::to_string(getpid());
  if (tag != nullptr) temp += std::string(".") + tag;
  return temp + ".part";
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
  int dir = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

std::string WriteFailure(const char* option, const std::string& path, int err) {
  return std::string(option) + ": cannot write " + path + ": " + std::strerror(err);
}

bool OutputClaim::Take(const char* option, const std::string& subject,
                       const std::string& lock_path, std::string* error) {
  Release();
  // The lock file may be removed by the run that held it just after it was opened here: then
  // the lock taken is on a file no longer under that name, and the claim is taken again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      *error = WriteFailure(option, subject, errno);
      return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int err = errno;
      close(fd);
      *error = err == EWOULDBLOCK ? std::string(option) + ": " + subject +
                                        " is being written by another run"
                                  : WriteFailure(option, subject, err);
      return false;
    }
    struct stat held, named;
    if (fstat(fd, &held) == 0 && stat(lock_path.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      fd_ = fd;
      lock_path_ = lock_path;
      slot_ = RememberPath(lock_path);
      return true;
    }
    close(fd);
  }
  *error = std::string(option) + ": " + subject + " is being written by another run";
  return false;
}

OutputClaim& OutputClaim::operator=(OutputClaim&& other) noexcept {
  if (this != &other) {
    Release();
    lock_path_ = std::move(other.lock_path_);
    fd_ = std::exchange(other.fd_, -1);
    slot_ = std::exchange(other.slot_, -1);
  }
  return *this;
}

void OutputClaim::Release() {
  if (fd_ < 0) return;
  // Removed while still held, so that a run waiting on it sees it gone and makes a new one.
  ForgetPath(slot_);
  slot_ = -1;
  unlink(lock_path_.c_str());
  close(fd_);
  fd_ = -1;
}

bool CheckNotAFolder(const char* option, const std::string& path, std::string* error) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *error = WriteFailure(option, path, EISDIR);
    return false;
  }
  return true;
}

void AddPendingOutput(PendingOutput* output) { pending.push_back(output); }

void AddPendingFile(const char* option, const std::string& temp, int temp_slot,
                    const std::string& path, OutputClaim claim) {
  pending_files.push_back(
      std::make_unique<PendingFile>(option, temp, temp_slot, path, std::move(claim)));
  pending.push_back(pending_files.back().get());
}

bool ClaimedFile::Open(const char* option, const std::string& path, const char* mode,
                       std::string* error) {
  Drop();
  path_ = path;
  // A folder under that name could not be replaced by the finished file: say so before the show.
  if (!CheckNotAFolder(option, path, error)) return false;
  if (!claim_.Take(option, path, path + ".lock", error)) return false;
  temp_path_ = TemporaryPath(path);
  file_ = std::fopen(temp_path_.c_str(), mode);
  if (file_ == nullptr) {
    *error = WriteFailure(option, path, errno);
    claim_.Release();
    return false;
  }
  temp_slot_ = RememberPath(temp_path_);
  return true;
}

int ClaimedFile::CloseFile() {
  if (file_ == nullptr) return 0;
  int err = std::fclose(file_) != 0 ? errno : 0;
  file_ = nullptr;
  return err;
}

void ClaimedFile::HandOver(const char* option) {
  AddPendingFile(option, temp_path_, temp_slot_, path_, std::move(claim_));
  temp_slot_ = -1;  // the temporary is the end of the run's now
}

int ClaimedFile::RenameNow() {
  if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) return errno;
  ForgetPath(temp_slot_);
  temp_slot_ = -1;
  claim_.Release();
  return 0;
}

void ClaimedFile::Drop() {
  CloseFile();
  if (temp_slot_ >= 0) {
    unlink(temp_path_.c_str());
    ForgetPath(temp_slot_);
    temp_slot_ = -1;
  }
  claim_.Release();
}

bool CommitPendingOutputs(std::string* errors) {
  sigset_t ending = EndingSignals(), before;
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  bool ok = true;
  for (PendingOutput* output : pending) {
    std::string error;
    if (!output->Commit(&error)) {
      ok = false;
      *errors += (errors->empty() ? "" : "\n") + error;
    }
  }
  pending.clear();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return ok;
}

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
