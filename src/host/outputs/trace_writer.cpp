// Timeline lines: {"event":E,"name":N,"time_ns":T,"tick":K}.
#include "host/outputs/trace_writer.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

bool TraceWriter::Open(const std::string& path, std::string* error) {
  return out_.Open("--trace", path, "w", error);
}

// Stamps the line with the last event's time and tick, not arguments, so Close can add its own
// line through here. Picoseconds are cut to whole nanoseconds: 1,234,567 becomes 1234. The views
// carry no terminating zero, hence the explicit lengths.
void TraceWriter::Line(std::string_view event, std::string_view name) {
  if (std::fprintf(out_.file(),
                   "{\"event\":\"%.*s\",\"name\":\"%.*s\",\"time_ns\":%lld,\"tick\":%d}\n",
                   static_cast<int>(event.size()), event.data(), static_cast<int>(name.size()),
                   name.data(), static_cast<long long>(last_ps_ / 1000), last_tick_) < 0 &&
      error_ == 0) {
    // Zero in `error_` means no failure, so a failed write that left errno at 0 is kept as EIO.
    error_ = errno != 0 ? errno : EIO;
    NoteOutputFailed();
  }
}

void TraceWriter::OnTrace(std::string_view event, std::string_view name, pc::Picos time_ps,
                          int32_t tick) {
  // After the first failure events are ignored, and the time and tick stay at the last one tried.
  if (out_.file() == nullptr || error_ != 0) return;
  last_ps_ = time_ps;
  last_tick_ = tick;
  Line(event, name);
}

void TraceWriter::Abandon() {
  placed_.Undo();
  pending_ = false;
  out_.Drop();
}

bool TraceWriter::HandOver(std::string* error) {
  if (out_.file() == nullptr) return true;
  // An error from an earlier line wins over the sync's, so the message gives the first cause.
  if (error_ == 0) error_ = out_.Sync();
  if (error_ != 0) {
    *error = WriteFailure("--trace", out_.path(), error_);
    Abandon();
    return false;
  }
  if (out_.direct()) return true;  // written as it went: Close ends it
  pending_ = true;
  AddPendingOutput(this);
  return true;
}

bool TraceWriter::Commit(std::string* error) {
  if (int err = placed_.Place(out_.temporary_path(), out_.path()); err != 0) {
    *error = WriteFailure("--trace", out_.path(), err);
    // Said once: Close drops the trace without a second try under the same name.
    error_ = err;
    failure_said_ = true;
    return false;
  }
  return true;
}

void TraceWriter::Undo() { placed_.Undo(); }

void TraceWriter::Settle() {
  placed_.Settle();
  pending_ = false;
  // From here Close returns true at once, adding no line and renaming nothing.
  committed_ = true;
  out_.ForgetTemporary();
  out_.Drop();
}

// The others failed: the trace stays open for the line that says how the run ended.
void TraceWriter::Discard() { pending_ = false; }

bool TraceWriter::Close(const std::string& unfinished, std::string* error) {
  if (committed_ || out_.file() == nullptr) return true;
  // With no event before it, this line carries time 0 and tick 0.
  if (!unfinished.empty() && error_ == 0) Line("unfinished", unfinished);
  int closed = out_.CloseFile();
  if (error_ == 0) error_ = closed;
  // Reached without an error only: a trace with a failed write or close never takes the asked
  // name.
  if (error_ == 0) error_ = out_.RenameNow();
  if (error_ != 0) *error = failure_said_ ? "" : WriteFailure("--trace", out_.path(), error_);
  bool ok = error_ == 0;
  Abandon();
  return ok;
}
