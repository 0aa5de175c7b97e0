// Reading the thumbnail maker's pipe between the window's frames.
#include "host/live/window/thumbnail_feed.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "host/shared/thumbnail.h"

ThumbnailFeed::~ThumbnailFeed() {
  if (fd_ >= 0) close(fd_);
  Reap(true);
}

void ThumbnailFeed::Begin() {
  if (begun_ || !start_) return;
  begun_ = true;
  if (!start_(&fd_, &pid_)) {
    fd_ = -1;
    pid_ = -1;
    return;
  }
  thumbnails_.assign(static_cast<size_t>(ThumbnailSlots()), {});
  parts_.assign(static_cast<size_t>(ThumbnailSlots()), -1);
  record_.resize(kThumbnailRecordBytes);
}

bool ThumbnailFeed::Poll() {
  bool came = false;
  while (fd_ >= 0) {
    ssize_t n = read(fd_, record_.data() + have_, record_.size() - have_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0 && errno == EAGAIN) break;
      close(fd_);  // the maker has ended (or failed): what came stays
      fd_ = -1;
      break;
    }
    have_ += static_cast<size_t>(n);
    if (have_ < record_.size()) continue;
    have_ = 0;
    ThumbnailRecord thumbnail = DecodeThumbnailRecord(record_.data());
    if (thumbnail.slot < 0) continue;
    auto slot = static_cast<size_t>(thumbnail.slot);
    thumbnails_[slot].assign(thumbnail.rgb, thumbnail.rgb + kThumbnailBytes);
    parts_[slot] = thumbnail.part;
    came = true;
  }
  Reap(false);
  return came;
}

const uint8_t* ThumbnailFeed::At(int slot, int* part) const {
  if (slot < 0 || static_cast<size_t>(slot) >= thumbnails_.size()) return nullptr;
  const std::vector<uint8_t>& thumbnail = thumbnails_[static_cast<size_t>(slot)];
  if (thumbnail.empty()) return nullptr;
  *part = parts_[static_cast<size_t>(slot)];
  return thumbnail.data();
}

// The maker ends by itself once it has sent the last thumbnail; a window that goes first ends
// it (`now`).
void ThumbnailFeed::Reap(bool now) {
  if (pid_ <= 0) return;
  if (now) kill(pid_, SIGKILL);
  int status = 0;
  pid_t done = 0;
  do {
    done = waitpid(pid_, &status, now ? 0 : WNOHANG);
  } while (done < 0 && errno == EINTR);
  if (done != 0) pid_ = -1;
}
