// The given lines, then the inner source's, each one kept.
#include "host/shared/kept_lines.h"

std::optional<std::string> KeptLines::ReadLine() {
  std::optional<std::string> line;
  if (next_ < first_.size()) {
    line = first_[next_++];
  } else if (inner_ != nullptr) {
    line = inner_->ReadLine();
  }
  read_.push_back(line.value_or(""));
  return line;
}
