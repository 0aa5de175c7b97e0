// The keyboard as the program sees it, for the program and the page alike: lines given
// beforehand (--typed) first, then the inner source; every line read is kept, so that the show
// run again (a jump back) is given the same lines.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "pc/sinks.h"

class KeptLines : public pc::LineSource {
 public:
  KeptLines(std::vector<std::string> first, pc::LineSource* inner)
      : first_(std::move(first)), inner_(inner) {}
  std::optional<std::string> ReadLine() override;
  void SetInner(pc::LineSource* inner) { inner_ = inner; }
  // The lines read so far; the end of input is kept as the empty line it reads as.
  const std::vector<std::string>& LinesRead() const { return read_; }

 private:
  std::vector<std::string> first_;
  size_t next_ = 0;
  pc::LineSource* inner_;
  std::vector<std::string> read_;
};
