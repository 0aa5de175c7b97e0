// The gate that holds the outputs back while the show runs ahead to a point, and passes
// everything on once it is reached.
#include "host/shared/output_gate.h"

#include <algorithm>
#include <utility>

// Frames, trace events and samples share one small state: seeking_ means a point is still ahead,
// files_open_ that the file outputs have started, end_reached_ that they have finished. OnFrame
// and OnTrace move that state through Reach and ReachEnd, while OnSamples only reads it and cuts
// its buffer by the two recorded times. A jump forward leaves files_open_ as it was, so files
// already started also receive the run ahead.
SeekGate& ShowGate() {
  static SeekGate gate;
  return gate;
}

void SeekGate::Install(std::optional<SeekPoint> start_at) {
  pc::AddFrameSink(this);
  pc::SetTraceSink(this);
  pc::AddSoundSink(this);
  if (start_at) {
    files_open_ = false;
    SeekTo(*start_at);
  }
}

void SeekGate::SetEnd(std::optional<SeekPoint> end, Hook hook) {
  end_ = end;
  on_end_ = hook;
  end_reached_ = false;
}

void SeekGate::RunAgainTo(const SeekPoint& point) {
  end_reached_ = false;
  // Ticks count only after the new run's own reset, so its start-up cannot match a tick point.
  reset_seen_ = false;
  part_ = -1;
  tick_ = 0;
  part_start_tick_ = -1;
  previous_tick_ = -1;
  files_open_ = false;
  SeekTo(point);
}

void SeekGate::SetFileOutputs(FileOutputs outputs) {
  file_frames_ = std::move(outputs.frames);
  file_trace_ = outputs.trace;
  // OnSamples walks the sound list under this mutex, so a swap waits until the buffer in hand is
  // delivered.
  std::lock_guard<std::mutex> lock(sound_mutex_);
  file_sounds_ = std::move(outputs.sounds);
  has_file_sounds_ = !file_sounds_.empty();
}

void SeekGate::SeekTo(const SeekPoint& point) {
  point_ = point;
  seeking_ = true;
}

void SeekGate::Reach(pc::Picos time_ps) {
  seeking_ = false;
  if (!files_open_) {
    // Stored before the flag opens, so a sound thread that sees files_open_ also sees the new
    // start time.
    files_from_ps_ = time_ps;
    files_open_ = true;
  }
  if (on_reached_ != nullptr) on_reached_();
}

void SeekGate::ReachEnd(pc::Picos time_ps) {
  end_ps_ = time_ps;
  end_reached_ = true;
  if (on_end_ != nullptr) on_end_();
}

void SeekGate::OnFrame(const pc::Frame& frame) {
  previous_tick_ = reset_seen_ ? tick_ : -1;
  tick_ = frame.tick;
  if (seeking_ && point_.tick >= 0 && reset_seen_ && frame.tick >= point_.tick) {
    Reach(frame.time_ps);
  }
  if (!files_open_ || end_reached_) return;
  // Reach may have cleared seeking_ just above, so an end tick no later than the start ends the
  // files on this very frame.
  if (end_ && !seeking_ && end_->tick >= 0 && reset_seen_ && frame.mode == pc::VideoMode::kMode13 &&
      frame.tick >= end_->tick) {
    ReachEnd(frame.time_ps);
    return;
  }
  for (pc::FrameSink* sink : file_frames_) sink->OnFrame(frame);
  if (!seeking_ && live_ != nullptr) live_->OnFrame(frame);
}

void SeekGate::OnTrace(std::string_view event, std::string_view name, pc::Picos time_ps,
                       int32_t tick) {
  if (event == "reset" && name == "TickCount") reset_seen_ = true;
  int part = ShowPartOfEvent(event, name);
  if (part >= 0) {
    part_ = part;
    part_start_tick_ = tick;
  }
  if (seeking_) {
    // An event that begins no part gives -1, as does a tick point's part; without the first test
    // they would match.
    bool at_part = point_.part >= 0 && part == point_.part;
    bool at_tick = point_.tick >= 0 && reset_seen_ && tick >= point_.tick;
    if (at_part || at_tick) Reach(time_ps);
  }
  if (!files_open_ || end_reached_) return;
  if (end_ && !seeking_ && end_->part >= 0 && part == end_->part) {
    ReachEnd(time_ps);
    return;
  }
  if (file_trace_ != nullptr) file_trace_->OnTrace(event, name, time_ps, tick);
}

void SeekGate::OnSamples(const int16_t* samples, size_t frames, int channels, int rate_hz,
                         pc::Picos time_ps) {
  if (!files_open_) return;
  // The first samples may begin before the point: the outputs start at the point.
  pc::Picos from = files_from_ps_;
  size_t skip = 0;
  if (time_ps < from && rate_hz > 0) {
    // Rounded up, so no sample precedes the point: 1 ms at 44100 Hz is 44.1 frames and skips 45.
    // The product can outgrow 64 bits.
    __int128 due = static_cast<__int128>(from - time_ps) * rate_hz;
    skip = static_cast<size_t>((due + pc::kPicosPerSecond - 1) / pc::kPicosPerSecond);
    if (skip >= frames) return;
    time_ps += static_cast<pc::Picos>(static_cast<__int128>(skip) * pc::kPicosPerSecond / rate_hz);
  }
  // Past the end, only what was due before it.
  if (end_reached_ && rate_hz > 0) {
    if (time_ps >= end_ps_) return;
    // Rounded down and counted from the first kept frame, hence skip is added back: skip 45 and
    // due 44 give a limit of 89.
    __int128 due = static_cast<__int128>(end_ps_ - time_ps) * rate_hz / pc::kPicosPerSecond;
    frames = std::min(frames, skip + static_cast<size_t>(due));
    if (frames <= skip) return;
  }
  std::lock_guard<std::mutex> lock(sound_mutex_);
  for (pc::SoundSink* sink : file_sounds_) {
    sink->OnSamples(samples + skip * static_cast<size_t>(channels), frames - skip, channels,
                    rate_hz, time_ps);
  }
}
