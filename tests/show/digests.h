// Digests of what a run writes (frames, trace), shared by the test that pins the whole show and
// the tests that compare a part of a run with it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// 64-bit FNV-1a: stable across compilers and machines, plenty to tell two shows apart.
class Digest {
 public:
  void Add(const void* data, size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h_ = (h_ ^ p[i]) * 0x100000001b3ull;
  }
  void Add(const std::string& s) { Add(s.data(), s.size()); }
  std::string Hex() const;

 private:
  uint64_t h_ = 0xcbf29ce484222325ull;
};

// The value of `key` in a one-line JSON object of the program's ({"key":value,...}).
std::string Field(const std::string& line, const std::string& key);
std::vector<std::string> Lines(const std::string& text);

// One frame: its index line and, for a 13h frame, the indices and palette of its PNG in
// `frames_dir`.
std::string FrameDigest(const std::string& frames_dir, const std::string& index_line);

extern const char kDigestFile[];
// The committed digests, comment lines left out; empty when the file is missing.
std::vector<std::string> PinnedDigests();
// The pinned lines of one kind and run ("trace", "default-sbpro"), each without those two words.
std::vector<std::string> PinnedLines(const std::vector<std::string>& pinned,
                                     const std::string& kind, const std::string& run);

// The run that is pinned frame by frame: the default machine with a Sound Blaster Pro at
// 11,025 Hz (Enter at the rate prompt).
inline constexpr char kEachFrameRun[] = "default-sbpro";
inline constexpr char kEachFrameMachine[] = "486dx2-66";
inline constexpr char kEachFrameSound[] = "sbpro";
inline constexpr char kEachFrameTyped[] = "\n\n";
