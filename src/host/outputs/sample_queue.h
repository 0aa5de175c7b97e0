// A bounded queue of bytes between the thread that plays the sound card and a thread that
// writes them to a file, so that the card's samples never wait for the disk on the audio
// device's thread. Elsewhere (the machine clock driving the card, at any speed) a full queue
// waits for the writer: nothing is dropped there.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

// Called by the audio device's callback on its own thread: from then on that thread never
// waits for a file.
void MarkAudioThread();
bool OnAudioThread();

class SampleQueue {
 public:
  explicit SampleQueue(size_t capacity_bytes);
  // Appends `bytes` whole. On the audio thread a queue without room for them takes nothing and
  // returns false; elsewhere it waits for the room. False also once the queue is closed.
  bool Push(const void* data, size_t bytes);
  // Called by the writer: waits for bytes and takes up to `max` of them; 0 once the queue is
  // closed and (unless dropped) empty.
  size_t Pop(void* out, size_t max);
  // No more bytes come: the writer takes what is left (or, with `drop`, nothing more).
  void Close(bool drop);

 private:
  std::mutex mutex_;
  std::condition_variable has_bytes_, has_room_;
  std::vector<uint8_t> ring_;
  size_t head_ = 0;  // where the oldest byte is
  size_t size_ = 0;
  bool closed_ = false;
};
