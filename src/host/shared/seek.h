// Reaching any point of the show exactly: the parts as the trace names them, the point given to
// --start-at (or by a jump), and the gate in front of every output that holds them back until
// the point is reached. The show runs at full speed with no live output until then.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/sequence.h"
#include "parts/ending.h"
#include "pc/sinks.h"
#include "pc/soundcard.h"
#include "system/tick.h"

// The steps of the show's sequence (ShowParts), by index 0..kShowPartCount - 1, clamped.
const ShowPart& ShowPartAt(int index);
// The part that a trace event begins, or -1.
int ShowPartOfEvent(std::string_view event, std::string_view name);

// TickCount when the closing text comes up: no point of the show lies past it.
inline constexpr int32_t kShowLastTick = kEndingEnd;

// A point of the show: the start of a part (index 0..13), or the moment TickCount reaches a
// tick (counted from the reset at the end of the start-up, so only once the show runs).
struct SeekPoint {
  int part = -1;
  int32_t tick = -1;
  bool operator==(const SeekPoint&) const = default;
};

// --start-at's value: a part by name ("RunPlasma", "plasma", "biglogo3", "cube", ...) or by
// number 1..kShowPartCount, or a tick up to kShowLastTick written "tick:4000". On an error, nothing and
// `error` says why, naming the forms.
std::optional<SeekPoint> ParseSeekPoint(std::string_view text, std::string* error);
// The same point as --start-at's value.
std::string SeekPointArgument(const SeekPoint& point);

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

  void AddFileFrameSink(pc::FrameSink* sink) { file_frames_.push_back(sink); }
  void RemoveFileFrameSink(pc::FrameSink* sink);
  void SetFileTraceSink(pc::TraceSink* sink) { file_trace_ = sink; }
  void AddFileSoundSink(pc::SoundSink* sink);
  void RemoveFileSoundSink(pc::SoundSink* sink);
  void SetLiveSink(pc::FrameSink* sink) { live_ = sink; }

  // Runs ahead from now until `point` (a jump forward).
  void SeekTo(const SeekPoint& point);
  // The show is about to run again from power-on (a jump back): everything is held back until
  // `point`, and the file outputs start there afresh.
  void RunAgainTo(const SeekPoint& point);
  // Where the show is: the part playing (-1 before the first) and the last frame's tick.
  int CurrentPart() const { return part_; }
  int32_t CurrentTick() const { return tick_; }
  bool ShowStarted() const { return reset_seen_; }

  void OnFrame(const pc::Frame& frame) override;
  void OnTrace(std::string_view event, std::string_view name, pc::Picos time_ps,
               int32_t tick) override;
  void OnSamples(const int16_t* samples, size_t frames, int channels, int rate_hz,
                 pc::Picos time_ps) override;

 private:
  void Reach(pc::Picos time_ps);

  SeekPoint point_;
  bool seeking_ = false;
  std::atomic<bool> files_open_{true};
  std::atomic<pc::Picos> files_from_ps_{0};
  bool reset_seen_ = false;
  int part_ = -1;
  int32_t tick_ = 0;
  Hook on_reached_ = nullptr;
  std::vector<pc::FrameSink*> file_frames_;
  pc::TraceSink* file_trace_ = nullptr;
  std::mutex sound_mutex_;
  std::vector<pc::SoundSink*> file_sounds_;
  pc::FrameSink* live_ = nullptr;
};

// The one gate of the process.
SeekGate& ShowGate();
