// Timeline lines: {"event":E,"name":N,"time_ns":T,"tick":K}.
#include "host/trace_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

// Writes trace events as JSON lines to a temporary file that takes the requested name only when
// complete. Open claims the path and registers the temporary name, OnTrace appends lines, and
// Close or Abandon ends the run. The first write error is kept in error_, which stops further
// lines and the final rename.
bool TraceWriter::Open(const std::string& path, std::string* error) {
  path_ = path;
  // A folder under that name could not be replaced by the finished file: say so before the show.
  if (!CheckNotAFolder("--trace", path, error)) return false;
  if (!claim_.Take("--trace", path, path + ".lock", error)) return false;
  temp_path_ = TemporaryPath(path);
  file_ = std::fopen(temp_path_.c_str(), "w");
  if (file_ == nullptr) {
    *error = WriteFailure("--trace", path, errno);
    // Close returns early when no file is open, so the claim is given back here.
    claim_.Release();
    return false;
  }
  temp_slot_ = RememberPath(temp_path_);
  return true;
}

void TraceWriter::Line(std::string_view event, std::string_view name) {
  // Picoseconds are cut to whole nanoseconds: 1,234,567 ps is written as 1234.
  if (std::fprintf(file_, "{\"event\":\"%.*s\",\"name\":\"%.*s\",\"time_ns\":%lld,\"tick\":%d}\n",
                   static_cast<int>(event.size()), event.data(), static_cast<int>(name.size()),
                   name.data(), static_cast<long long>(last_ps_ / 1000), last_tick_) < 0 &&
      error_ == 0) {
    error_ = errno != 0 ? errno : EIO;
    NoteOutputFailed();
  }
}

void TraceWriter::OnTrace(std::string_view event, std::string_view name, pc::Picos time_ps,
                          int32_t tick) {
  if (file_ == nullptr || error_ != 0) return;
  last_ps_ = time_ps;
  last_tick_ = tick;
  Line(event, name);
}

void TraceWriter::Abandon() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  // The slot is set only after the temporary file was opened, so a second call unlinks nothing.
  if (temp_slot_ >= 0) {
    unlink(temp_path_.c_str());
    ForgetPath(temp_slot_);
    temp_slot_ = -1;
  }
  claim_.Release();
}

bool TraceWriter::Close(const std::string& unfinished, std::string* error) {
  if (file_ == nullptr) return true;
  // Carries the time and tick of the last event, as Close is given none.
  if (!unfinished.empty() && error_ == 0) Line("unfinished", unfinished);
  if (error_ == 0 && std::fflush(file_) != 0) error_ = errno;
  if (std::fclose(file_) != 0 && error_ == 0) error_ = errno;
  file_ = nullptr;
  // Buffered data can still fail at flush or close, so the rename waits for both.
  if (error_ == 0 && std::rename(temp_path_.c_str(), path_.c_str()) != 0) error_ = errno;
  if (error_ != 0) *error = WriteFailure("--trace", path_, error_);
  bool ok = error_ == 0;
  // After a successful rename the temporary name is gone, and this just frees the slot and the
  // claim; after an error it also deletes the partial file.
  Abandon();
  return ok;
}
