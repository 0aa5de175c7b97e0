// The bounded queue in front of a file writer, a ring of bytes under one lock that is held only
// to copy bytes in or out.
#include "host/outputs/sample_queue.h"

#include <algorithm>
#include <cstring>

namespace {

// Push appends a block whole or refuses it, Pop takes bytes from the front, and each wakes the
// other's waiters. When the ring lacks room, a thread that called MarkAudioThread is refused at
// once, while others wait until Pop frees enough or Close ends the wait.
thread_local bool audio_thread = false;

}  // namespace

void MarkAudioThread() { audio_thread = true; }
bool OnAudioThread() { return audio_thread; }

SampleQueue::SampleQueue(size_t capacity_bytes, size_t wake_bytes)
    : ring_(capacity_bytes), wake_bytes_(std::clamp<size_t>(wake_bytes, 1, capacity_bytes)) {}

bool SampleQueue::Push(const void* data, size_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (bytes > ring_.size()) return false;
  if (OnAudioThread()) {
    if (closed_ || ring_.size() - size_ < bytes) return false;
  } else {
    if (!closed_ && ring_.size() - size_ < bytes) {
      // Whatever has gathered is written now, short of a whole write or not.
      ++waiting_for_room_;
      has_bytes_.notify_one();
      has_room_.wait(lock, [&] { return closed_ || ring_.size() - size_ >= bytes; });
      --waiting_for_room_;
    }
    if (closed_) return false;
  }
  const uint8_t* from = static_cast<const uint8_t*>(data);
  size_t tail = (head_ + size_) % ring_.size();
  size_t first = std::min(bytes, ring_.size() - tail);
  std::memcpy(&ring_[tail], from, first);
  std::memcpy(ring_.data(), from + first, bytes - first);
  // The writer sleeps until a whole write has gathered: one wake-up for many of the card's
  // buffers.
  const bool wake = size_ < wake_bytes_ && size_ + bytes >= wake_bytes_;
  size_ += bytes;
  lock.unlock();
  if (wake) has_bytes_.notify_one();
  return true;
}

size_t SampleQueue::Pop(void* out, size_t max) {
  std::unique_lock<std::mutex> lock(mutex_);
  has_bytes_.wait(lock, [&] {
    return closed_ || size_ >= wake_bytes_ || (waiting_for_room_ > 0 && size_ > 0);
  });
  size_t n = std::min(max, size_);
  uint8_t* to = static_cast<uint8_t*>(out);
  size_t first = std::min(n, ring_.size() - head_);
  std::memcpy(to, &ring_[head_], first);
  std::memcpy(to + first, ring_.data(), n - first);
  head_ = (head_ + n) % ring_.size();
  size_ -= n;
  lock.unlock();
  has_room_.notify_all();
  return n;
}

void SampleQueue::Close(bool drop) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    if (drop) size_ = 0;
  }
  has_bytes_.notify_all();
  has_room_.notify_all();
}
