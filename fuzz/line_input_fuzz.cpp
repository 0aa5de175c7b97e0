// The keyboard's line input on arbitrary bytes: lines kept to 80 characters, the screen model
// (wrapping and scrolling) intact whatever is typed.
#include <cstdint>
#include <optional>
#include <string>

#include "pc/machine.h"
#include "pc/sinks.h"
#include "pc/text.h"

namespace {
class FuzzLines : public pc::LineSource {
 public:
  FuzzLines(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  std::optional<std::string> ReadLine() override {
    if (at_ >= size_) return std::nullopt;
    std::string line;
    while (at_ < size_ && data_[at_] != '\n') line += static_cast<char>(data_[at_++]);
    ++at_;
    return line;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pc::PowerOn({});
  FuzzLines lines(data, size);
  pc::SetLineSource(&lines);
  for (int i = 0; i < 8; ++i) {
    pc::WriteText(">");
    std::string line = pc::ReadLine();
    if (line.size() > 80) __builtin_trap();
    if (pc::CursorRow() < 0 || pc::CursorRow() >= 25 || pc::CursorColumn() != 0) __builtin_trap();
  }
  pc::SetLineSource(nullptr);
  return 0;
}
