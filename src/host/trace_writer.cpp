// Timeline lines: {"event":E,"name":N,"time_ns":T,"tick":K}.
#include "host/trace_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool TraceWriter::Open(const std::string& path, std::string* error) {
  path_ = path;
  // A folder under that name could not be replaced by the finished file: say so before the show.
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *error = "--trace: cannot write " + path + ": " + std::strerror(EISDIR);
    return false;
  }
  partial_path_ = path + ".partial";
  file_ = std::fopen(partial_path_.c_str(), "w");
  if (file_ == nullptr) {
    *error = "--trace: cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void TraceWriter::OnTrace(std::string_view event, std::string_view name, pc::Picos time_ps,
                          int32_t tick) {
  if (file_ == nullptr) return;
  std::fprintf(file_, "{\"event\":\"%.*s\",\"name\":\"%.*s\",\"time_ns\":%lld,\"tick\":%d}\n",
               static_cast<int>(event.size()), event.data(), static_cast<int>(name.size()),
               name.data(), static_cast<long long>(time_ps / 1000), tick);
}

void TraceWriter::Abandon() {
  if (file_ != nullptr) unlink(partial_path_.c_str());
}

bool TraceWriter::Close(std::string* error) {
  if (file_ == nullptr) return true;
  bool ok = std::fclose(file_) == 0;
  file_ = nullptr;
  std::string partial = path_ + ".partial";
  if (ok && std::rename(partial.c_str(), path_.c_str()) != 0) ok = false;
  if (!ok) {
    std::remove(partial.c_str());
    *error = "--trace: cannot complete " + path_;
  }
  return ok;
}
