// The gate every output of the show goes through: it holds them back while the show runs ahead
// to a point (--start-at, a jump), then passes each frame, trace event and sound buffer to the
// file outputs in the order they were given and each frame to the live display.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "host/shared/start_points.h"
#include "pc/sinks.h"
#include "pc/soundcard.h"

// The file outputs as the gate feeds them, each list in the order its sinks see what comes.
struct FileOutputs {
  std::vector<pc::FrameSink*> frames;
  pc::TraceSink* trace = nullptr;  // one slot: a sink that needs the events passes them on
  std::vector<pc::SoundSink*> sounds;
};

// Sits between the stand-in PC and every output. The file outputs (frames, trace, WAV,
// recording) see everything from the first point reached on; the live display sees frames only
// while the show plays live (not while it runs ahead to a point).
class SeekGate : public pc::FrameSink, public pc::TraceSink, public pc::SoundSink {
 public:
  using Hook = void (*)();
  // Installs the gate as the machine's frame, trace and sound sink. With a point, the show runs
  // ahead until it; without, everything passes from the start.
  void Install(std::optional<SeekPoint> start_at);
  // Called when a point is reached, before the event or frame that reaches it is passed on.
  void SetReachedHook(Hook hook) { on_reached_ = hook; }
  // Where the file outputs end (--until: a part's start, or the first graphics frame at a
  // tick): the event or frame that reaches it and everything after go to none of them, but the
  // sound due before that moment does; then `hook` ends the run (null: no end).
  void SetEnd(std::optional<SeekPoint> end, Hook hook);
  bool EndReached() const { return end_reached_; }

  // The file outputs from now on, in place of those before (set by the run's outputs, which
  // alone know them; the sound list may be swapped while the audio thread hands on samples).
  void SetFileOutputs(FileOutputs outputs);
  void SetLiveSink(pc::FrameSink* sink) { live_ = sink; }

  // Runs ahead from now until `point` (a jump forward).
  void SeekTo(const SeekPoint& point);
  // The show is about to run again from power-on (a jump back): everything is held back until
  // `point`, and the file outputs start there afresh.
  void RunAgainTo(const SeekPoint& point);
  // Where the show is: the part playing (-1 before the first) and the last frame's tick.
  int CurrentPart() const { return part_; }
  int32_t CurrentTick() const { return tick_; }
  // The tick the part playing began at, and the tick of the frame before the last (-1: none).
  int32_t CurrentPartStartTick() const { return part_start_tick_; }
  int32_t PreviousFrameTick() const { return previous_tick_; }
  bool ShowStarted() const { return reset_seen_; }
  // Running ahead to a point (the live display sees no frame until it).
  bool Seeking() const { return seeking_; }

  void OnFrame(const pc::Frame& frame) override;
  void OnTrace(std::string_view event, std::string_view name, pc::Picos time_ps,
               int32_t tick) override;
  void OnSamples(const int16_t* samples, size_t frames, int channels, int rate_hz,
                 pc::Picos time_ps) override;
  // Only while a file takes sound: before the point, or with none, every sample is dropped.
  bool WantsSamples() const override { return files_open_ && has_file_sounds_; }

 private:
  void Reach(pc::Picos time_ps);
  void ReachEnd(pc::Picos time_ps);

  SeekPoint point_;
  bool seeking_ = false;
  std::atomic<bool> files_open_{true};
  std::atomic<pc::Picos> files_from_ps_{0};
  bool reset_seen_ = false;
  int part_ = -1;
  int32_t tick_ = 0;
  int32_t part_start_tick_ = -1;
  int32_t previous_tick_ = -1;
  Hook on_reached_ = nullptr;
  std::optional<SeekPoint> end_;
  Hook on_end_ = nullptr;
  std::atomic<bool> end_reached_{false};
  std::atomic<pc::Picos> end_ps_{0};
  std::vector<pc::FrameSink*> file_frames_;
  pc::TraceSink* file_trace_ = nullptr;
  std::mutex sound_mutex_;  // the file sound sinks are swapped under it
  std::vector<pc::SoundSink*> file_sounds_;
  std::atomic<bool> has_file_sounds_{false};
  pc::FrameSink* live_ = nullptr;
};

// The one gate of the process.
SeekGate& ShowGate();
