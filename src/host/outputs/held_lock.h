// A lock beside an output's name (temporary.h names it), held with flock(2) for as long as the
// run writes; the kernel lets it go when the process dies. It tells a second run asking for the
// same name that it is taken, before that run starts its show.
#pragma once
#include <string>
#include <utility>

// A lock file held with flock(2): made by this run, or one left by a run that has ended, which
// is replaced by one of this run's own. Removed only by the run that holds it.
//
// Or held shared, by any number of runs at once (the outputs being written in one folder share
// its folder's lock, which a --frames run of that folder holds alone): one file under one name
// decides between them, so that of two runs starting at once one is refused, never both. It is
// used as it is found, and removed by its last holder, which holds it alone for that moment;
// a run asking for it in that moment waits the moment out.
enum class LockHold { kAlone, kShared };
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
  int Take(const std::string& lock_path, LockHold hold = LockHold::kAlone);
  void Release();
  // The lock's folder was renamed: this is its name now.
  void Moved(const std::string& lock_path) { path_ = lock_path; }
  bool held() const { return fd_ >= 0; }

 private:
  std::string path_;
  int fd_ = -1;
  int slot_ = -1;
  bool shared_ = false;
};
