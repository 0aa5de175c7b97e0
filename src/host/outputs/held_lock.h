// A lock beside an output's name (temporary.h names it), held with flock(2) for as long as the
// run writes; the kernel lets it go when the process dies. It tells a second run asking for the
// same name that it is taken, before that run starts its show.
#pragma once
#include <string>
#include <utility>

// A lock file held with flock(2): made by this run, or one left by a run that has ended, which
// is replaced by one of this run's own. Removed only by the run that holds it.
class HeldLock {
 public:
  HeldLock() = default;
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  HeldLock(HeldLock&& other) noexcept { *this = std::move(other); }
  HeldLock& operator=(HeldLock&& other) noexcept;
  // 0 when taken; EWOULDBLOCK when another run holds it; ENOLCK when something that is not a
  // lock is under the name (a link, a folder, a file with data in it: the program's locks are
  // empty); another errno when it cannot be made.
  int Take(const std::string& lock_path);
  void Release();
  // The lock's folder was renamed: this is its name now.
  void Moved(const std::string& lock_path) { path_ = lock_path; }
  bool held() const { return fd_ >= 0; }

 private:
  std::string path_;
  int fd_ = -1;
  int slot_ = -1;
};

// Whether the lock at `lock_path` is held by another run (a file being written there).
bool LockHeldByAnother(const std::string& lock_path);
