// The run's claim on one output: its name among the run's other outputs (the same name twice in
// one run is refused as such), and its lock against other runs (held_lock.h).
#pragma once
#include <string>
#include <utility>

#include "host/outputs/held_lock.h"

class OutputClaim {
 public:
  OutputClaim() = default;
  ~OutputClaim() { Release(); }
  OutputClaim(const OutputClaim&) = delete;
  OutputClaim& operator=(const OutputClaim&) = delete;
  OutputClaim(OutputClaim&& other) noexcept { *this = std::move(other); }
  OutputClaim& operator=(OutputClaim&& other) noexcept;
  // A file: its lock ".NAME.velmora-lock" beside it, and its folder's lock shared with the other
  // outputs being written there, which a folder of frames being written holds alone. False
  // with `error` when the run has the name already, another run holds it ("`path` is being
  // written by another run"), or the lock cannot be made there (the output could not be
  // written either).
  bool TakeFile(const char* option, const std::string& path, std::string* error);
  // A FIFO or device: only its place among the run's outputs.
  bool TakeDirect(const char* option, const std::string& path, std::string* error);
  // A folder of frames (which exists): its lock inside it, held alone, so that no other run
  // writes frames or a file in it.
  bool TakeFolder(const char* option, const std::string& dir, std::string* error);
  // Removes the lock and lets the name go (the output is complete or dropped).
  void Release();

 private:
  HeldLock lock_;
  HeldLock folder_lock_;  // a file's: its folder's, shared
  int entry_ = -1;        // the name among the run's outputs
};
