// Locks on output names held with flock(2), and locks left by runs that have ended taken over.
#include "host/outputs/held_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "host/outputs/held_signals.h"
#include "host/outputs/remembered_paths.h"
#include "host/outputs/temporary.h"

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A shared lock's last holder holds it alone for the moment it removes it, as a run taking
// a lock over does: a lock asked for meanwhile is asked for again a few times, a millisecond
// apart, before it counts as held. 0, or the errno of flock(2).
int LockWithin(int fd, int operation) {
  constexpr int kTries = 20;
  for (int attempt = 0;; ++attempt) {
    if (flock(fd, operation | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK || attempt + 1 == kTries) return errno;
    timespec millisecond{0, 1'000'000};
    nanosleep(&millisecond, nullptr);
  }
}

}  // namespace

HeldLock& HeldLock::operator=(HeldLock&& other) noexcept {
  if (this != &other) {
    Release();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    slot_ = std::exchange(other.slot_, -1);
    shared_ = other.shared_;
  }
  return *this;
}

int HeldLock::Take(const std::string& lock_path, LockHold how) {
  Release();
  bool shared = how == LockHold::kShared;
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
        slot = shared ? RememberSharedLock(lock_path, fd) : RememberPath(lock_path);
      }
    }
    if (fd < 0) {
      if (errno != EEXIST) return errno;
      fd = open(lock_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) {
        if (errno == ENOENT) continue;
        return errno == ELOOP ? ENOLCK : errno;
      }
      // The program's locks are always empty: a file with data in it is the user's.
      struct stat st;
      if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) {
        close(fd);
        return ENOLCK;
      }
    }
    if (int err = LockWithin(fd, shared ? LOCK_SH : LOCK_EX); err != 0) {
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
    if (!made && held.st_size != 0) {
      close(fd);
      return ENOLCK;
    }
    if (!made && shared) {
      // Held by other runs, or left by a run that has ended: shared as it is.
      HoldEndingSignals hold_signals;
      slot = RememberSharedLock(lock_path, fd);
    } else if (!made) {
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
    shared_ = shared;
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
  // Shared, it is removed by its last holder: the one that can hold it alone.
  bool alone = !shared_ || flock(fd_, LOCK_EX | LOCK_NB) == 0;
  struct stat held, named;
  if (alone && fstat(fd_, &held) == 0 && lstat(path_.c_str(), &named) == 0 &&
      SameFile(held, named)) {
    unlink(path_.c_str());
  }
  close(fd_);
  fd_ = -1;
}
