// --frames DIR: every displayed mode-13h frame as an 8-bit indexed PNG, and frames.jsonl with
// one line per frame (text-mode frames with their 25 lines). The run writes into a folder of its
// own inside DIR (.frames.RANDOM.velmora-part) and, when it has finished, its pictures and then
// its index are moved in beside DIR's other files, which stay as they are. An earlier run's
// frames (its index and the pictures it names) are kept until the new ones are in place and then
// go. A second run into the same DIR, or one writing a file in it, is refused while the first
// one writes.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "host/outputs/frame_png.h"
#include "host/outputs/held_lock.h"
#include "host/outputs/output_claim.h"
#include "host/outputs/pending_outputs.h"
#include "host/outputs/shown_name.h"
#include "pc/sinks.h"

class FramesWriter : public pc::FrameSink, public PendingOutput {
 public:
  ~FramesWriter() override { Discard(); }
  // Creates DIR if needed, claims it and makes the run's own folder in it; false with `error`
  // (before the show) when it cannot.
  bool Open(const std::string& dir, std::string* error);
  void OnFrame(const pc::Frame& frame) override;
  // Completes frames.jsonl and hands the frames to the end of the run (AddPendingOutput);
  // false (with `error`, everything removed) when something could not be written.
  bool Close(std::string* error);
  bool Commit(std::string* error) override;
  void Undo() override;
  void Settle() override;
  // Removes what this run wrote, letting the claim go (a restart, the viewer quitting, a
  // failure, or another output's).
  void Discard() override;
  std::string Describe() const override { return "--frames: " + ShownName(dir_); }

 private:
  void Failed(const std::string& path, int err);
  // A picture the writer thread could not write becomes the run's failure.
  void NoteFailedPicture();
  void SyncPictures();
  void WriteTextLine(const pc::Frame& frame, long long time_ns);

  std::string dir_, staging_;
  OutputClaim claim_;
  // The commit: the files moved one by one, the earlier run's aside.
  std::string aside_;
  int aside_slot_ = -1;
  std::vector<std::string> old_names_, new_names_;
  size_t old_moved_ = 0, new_moved_ = 0;
  bool made_dir_ = false;
  int dir_slot_ = -1, staging_slot_ = -1;
  std::FILE* index_ = nullptr;
  FramePngPipeline pngs_;           // the pictures, made and written beside the show
  std::vector<uint64_t> pictures_;  // the numbers of the frames written as PNG, in order
  std::string failure_;
};

// Halts the pictures still being made, so that the staging folder can be removed; called from
// the handler of an ending signal (async-signal-safe).
void HaltPicturesFromSignal();
