// --trace FILE: the timeline as JSON lines. Written under a temporary name beside FILE and
// renamed to FILE at the end of the run; a run that did not finish keeps its trace only with a
// last line that says how it ended.
#pragma once
#include <string>

#include "host/outputs/claimed_file.h"
#include "host/outputs/pending_outputs.h"
#include "host/outputs/shown_name.h"
#include "pc/sinks.h"

class TraceWriter : public pc::TraceSink, public PendingOutput {
 public:
  ~TraceWriter() override { Abandon(); }
  // Claims FILE and opens the temporary; false with `error` (before the show) when it cannot.
  bool Open(const std::string& path, std::string* error);
  void OnTrace(std::string_view event, std::string_view name, pc::Picos time_ps,
               int32_t tick) override;
  // The run has finished: the trace is complete, flushed and synced, and goes into place with
  // the other outputs (AddPendingOutput). False (with `error`, the file removed) when it could
  // not be written.
  bool HandOver(std::string* error);
  bool Commit(std::string* error) override;
  void Undo() override;
  void Settle() override;
  // Another output failed: the trace is kept for Close, which ends it with how the run ended.
  void Discard() override;
  std::string Describe() const override { return "--trace: " + ShownName(out_.path()); }
  // Called last at exit (nothing to do when it went into place with the others). `unfinished`
  // empty: the run finished and every other output is in
  // place. Otherwise it says how the run ended, and the trace ends with
  // {"event":"unfinished","name":UNFINISHED,...} at the time of its last event. Renames the
  // file into place; false (with `error`, the file removed) when it could not be written
  // (`error` empty when its own rename among the others failed and said why already).
  bool Close(const std::string& unfinished, std::string* error);
  // Removes the temporary without completing it (a restart).
  void Abandon();

 private:
  void Line(std::string_view event, std::string_view name);

  ClaimedFile out_;
  PlacedFile placed_;
  bool pending_ = false, committed_ = false;
  bool failure_said_ = false;  // its rename among the others failed, and the failure was said
  pc::Picos last_ps_ = 0;
  int32_t last_tick_ = 0;
  int error_ = 0;
};
