// The show's sequence by name, --start-at's points, and the gate that holds the outputs back
// while the show runs ahead to a point.
#include "host/shared/seek.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace {

// Other names a viewer may use for a part: what it shows.
struct Alias {
  const char* name;
  int part;
};
// Names are compared with a normalised key, so they must be lower case letters and digits. Parts
// count from 0: "cube" is index 4, which --start-at numbers 5.
constexpr Alias kAliases[] = {
    {"intro", 0},    {"opening", 0},  {"picture", 0}, {"sphere", 2},    {"dots", 2},
    {"cube", 4},     {"ifs", 8},      {"fractal", 8}, {"particles", 9}, {"release", 12},
    {"ending", 13},  {"closing", 13},
};

// Lower case, letters and digits only, without a leading "run": "RunBiglogo(3)" -> "biglogo3".
std::string Normalise(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  // A bare "run" is kept, so stripping never leaves an empty key.
  if (out.starts_with("run") && out.size() > 3) out.erase(0, 3);
  return out;
}

// A part number or a tick: digits only, no sign; nothing on anything else.
std::optional<int32_t> ParseCount(std::string_view text) {
  int32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end check refuses "12x"; a
  // number too large for 32 bits comes back in ec.
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

// The sequence's own names win over aliases, and the short interlude names come last; -1 when
// nothing matches.
int FindPartByName(std::string_view text) {
  std::string key = Normalise(text);
  for (int i = 0; i < kShowPartCount; ++i) {
    if (Normalise(ShowParts[i].name) == key) return i;
  }
  for (const Alias& alias : kAliases) {
    if (key == alias.name) return alias.part;
  }
  // The interludes also go by "logo3" and "interlude3".
  for (const char* prefix : {"logo", "interlude"}) {
    std::string_view k = key;
    if (k.starts_with(prefix) && k.size() == std::string_view(prefix).size() + 1) {
      char n = k.back();
      // Goes one level deep at most: "logo3" becomes "biglogo3", which starts with neither prefix.
      if (n >= '1' && n <= '5') return FindPartByName(std::string("biglogo") + n);
    }
  }
  return -1;
}

}  // namespace

const ShowPart& ShowPartAt(int index) { return ShowParts[std::clamp(index, 0, kShowPartCount - 1)]; }

int ShowPartOfEvent(std::string_view event, std::string_view name) {
  for (int i = 0; i < kShowPartCount; ++i) {
    if (event == ShowParts[i].event && name == ShowParts[i].name) return i;
  }
  return -1;
}

// Tries the tick form, then a number, then a name. `error` is written only on failure, and must
// then point to a string.
std::optional<SeekPoint> ParseSeekPoint(std::string_view text, std::string* error) {
  const std::string forms =
      "expected a part by name (RunIntro .. RunEnding, plasma, cube, ...) or number (1 .. " +
      std::to_string(kShowPartCount) + "), or a tick as tick:N (0 .. " +
      std::to_string(kShowLastTick) + ")";
  if (text.starts_with("tick:")) {
    std::optional<int32_t> tick = ParseCount(text.substr(5));
    // The half of the point that is not used stays -1, which the gate takes as "not this kind of
    // point".
    if (tick && *tick <= kShowLastTick) return SeekPoint{-1, *tick};
    if (tick) {
      *error = "--start-at: the show ends at tick " + std::to_string(kShowLastTick) + ", got '" +
               std::string(text) + "'";
    } else {
      *error = "--start-at: " + forms + ", got '" + std::string(text) + "'";
    }
    return std::nullopt;
  }
  if (std::optional<int32_t> n = ParseCount(text)) {
    if (*n >= 1 && *n <= kShowPartCount) return SeekPoint{*n - 1, -1};
    *error = "--start-at: the parts are numbered 1 .. " + std::to_string(kShowPartCount) +
             " (a tick is written tick:N), got '" +
             std::string(text) + "'";
    return std::nullopt;
  }
  if (int part = FindPartByName(text); part >= 0) return SeekPoint{part, -1};
  // A logo name without its number fits five parts, so it gets its own message.
  if (Normalise(text) == "biglogo" || Normalise(text) == "logo") {
    *error = "--start-at: there are five logo interludes: RunBiglogo(1) .. RunBiglogo(5)";
  } else {
    *error = "--start-at: " + forms + ", got '" + std::string(text) + "'";
  }
  return std::nullopt;
}

std::string SeekPointArgument(const SeekPoint& point) {
  if (point.part >= 0) return std::to_string(point.part + 1);
  return "tick:" + std::to_string(point.tick);
}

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

// Forgets the earlier run's reset, so a tick point cannot be met before TickCount is reset again.
// Closing the files makes Reach record a new start time for them.
void SeekGate::RunAgainTo(const SeekPoint& point) {
  reset_seen_ = false;
  part_ = -1;
  tick_ = 0;
  files_open_ = false;
  SeekTo(point);
}

void SeekGate::RemoveFileFrameSink(pc::FrameSink* sink) {
  file_frames_.erase(std::remove(file_frames_.begin(), file_frames_.end(), sink), file_frames_.end());
}

// The lock is the one OnSamples holds while it feeds the sinks, so the list never changes under
// that loop, and once a removal returns no samples are still going to that sink.
void SeekGate::AddFileSoundSink(pc::SoundSink* sink) {
  std::lock_guard<std::mutex> lock(sound_mutex_);
  file_sounds_.push_back(sink);
}

void SeekGate::RemoveFileSoundSink(pc::SoundSink* sink) {
  std::lock_guard<std::mutex> lock(sound_mutex_);
  file_sounds_.erase(std::remove(file_sounds_.begin(), file_sounds_.end(), sink), file_sounds_.end());
}

void SeekGate::SeekTo(const SeekPoint& point) {
  point_ = point;
  seeking_ = true;
}

void SeekGate::Reach(pc::Picos time_ps) {
  seeking_ = false;
  // Only closed files get a new start; on a jump forward they are already open and keep theirs.
  // The time is stored before the flag, so OnSamples never sees the files open with the old time.
  if (!files_open_) {
    files_from_ps_ = time_ps;
    files_open_ = true;
  }
  if (on_reached_ != nullptr) on_reached_();
}

void SeekGate::OnFrame(const pc::Frame& frame) {
  tick_ = frame.tick;
  // Checked before anything is passed on, so the frame that reaches the point is itself the first
  // one out.
  if (seeking_ && point_.tick >= 0 && reset_seen_ && frame.tick >= point_.tick) {
    Reach(frame.time_ps);
  }
  if (!files_open_) return;
  for (pc::FrameSink* sink : file_frames_) sink->OnFrame(frame);
  // During a jump forward the file sinks still get every frame; only the live display waits.
  if (!seeking_ && live_ != nullptr) live_->OnFrame(frame);
}

void SeekGate::OnTrace(std::string_view event, std::string_view name, pc::Picos time_ps,
                       int32_t tick) {
  // Noted before the point is tested, so a seek to tick:0 can end on the reset event itself.
  if (event == "reset" && name == "TickCount") reset_seen_ = true;
  int part = ShowPartOfEvent(event, name);
  if (part >= 0) part_ = part;
  if (seeking_) {
    // The check for >= 0 matters: for a tick point and an event that begins no part, both sides
    // are -1 and would compare equal.
    bool at_part = point_.part >= 0 && part == point_.part;
    bool at_tick = point_.tick >= 0 && reset_seen_ && tick >= point_.tick;
    if (at_part || at_tick) Reach(time_ps);
  }
  if (files_open_ && file_trace_ != nullptr) file_trace_->OnTrace(event, name, time_ps, tick);
}

void SeekGate::OnSamples(const int16_t* samples, size_t frames, int channels, int rate_hz,
                         pc::Picos time_ps) {
  if (!files_open_) return;
  // The first samples may begin before the point: the outputs start at the point.
  pc::Picos from = files_from_ps_;
  size_t skip = 0;
  if (time_ps < from && rate_hz > 0) {
    // In 128 bits because at 44100 Hz the product outgrows 64 bits once the gap passes about 209
    // seconds.
    __int128 due = static_cast<__int128>(from - time_ps) * rate_hz;
    // Rounds up, so no sample from before the point gets through: a block starting 1 ms early at
    // 22050 Hz is 22.05 frames ahead, and 23 are skipped. The block's time then moves on by those
    // 23 frames.
    skip = static_cast<size_t>((due + pc::kPicosPerSecond - 1) / pc::kPicosPerSecond);
    if (skip >= frames) return;
    time_ps += static_cast<pc::Picos>(static_cast<__int128>(skip) * pc::kPicosPerSecond / rate_hz);
  }
  std::lock_guard<std::mutex> lock(sound_mutex_);
  for (pc::SoundSink* sink : file_sounds_) {
    // Samples are interleaved, so skipping a frame steps over one value per channel.
    sink->OnSamples(samples + skip * static_cast<size_t>(channels), frames - skip, channels,
                    rate_hz, time_ps);
  }
}
