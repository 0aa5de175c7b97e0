// A bounded queue of bytes between the thread that plays the sound card and a thread that
// writes them to a file, so that the card's samples never wait for the disk on the audio
// device's thread. Elsewhere (the machine clock driving the card, at any speed) a full queue
// waits for the writer: nothing is dropped there. The writer is woken only once a whole write's
// worth has gathered (or the queue is closed), not for every buffer the card plays.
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
  // The writer is woken when `wake_bytes` have gathered (at most the capacity).
  SampleQueue(size_t capacity_bytes, size_t wake_bytes);
  // Appends `bytes` whole. On the audio thread a queue without room for them takes nothing and
  // returns false; elsewhere it waits for the room. False also once the queue is closed.
  bool Push(const void* data, size_t bytes);
  // Called by the writer: waits until `wake_bytes` have gathered and takes up to `max` of them;
  // once the queue is closed, takes what is left without waiting (0 when it is empty, or
  // dropped).
  size_t Pop(void* out, size_t max);
  // No more bytes come: the writer takes what is left (or, with `drop`, nothing more).
  void Close(bool drop);

 private:
  std::mutex mutex_;
  std::condition_variable has_bytes_, has_room_;
  std::vector<uint8_t> ring_;
  size_t head_ = 0;  // where the oldest byte is
  size_t size_ = 0;
  size_t wake_bytes_;
  int waiting_for_room_ = 0;  // pushers waiting: the writer takes what there is
  bool closed_ = false;
};
