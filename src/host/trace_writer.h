// --trace FILE: the timeline as JSON lines.
#pragma once
#include <cstdio>
#include <string>

#include "pc/sinks.h"

class TraceWriter : public pc::TraceSink {
 public:
  bool Open(const std::string& path, std::string* error);
  void OnTrace(std::string_view event, std::string_view name, pc::Picos time_ps,
               int32_t tick) override;
  bool Close(std::string* error);
  // Removes the unfinished file without completing it (interrupted run); signal-safe.
  void Abandon();

 private:
  std::string path_;
  std::string partial_path_;
  std::FILE* file_ = nullptr;
};
