// Digests of frames and the committed file of the show's expected digests.
#include "digests.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "png_io.h"
#include "run.h"

// The base directory is joined to the file name at compile time, so reading and rewriting the
// digests both go to the source tree.
const char kDigestFile[] = VELMORA_SOURCE_DIR "/tests/show/show_digests.txt";

std::string Digest::Hex() const {
  // Sixteen hex digits and the terminator; zero padding keeps every digest the same width.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h_));
  return text;
}

std::string Field(const std::string& line, const std::string& key) {
  std::string tag = "\"" + key + "\":";
  // The quotes and colon belong to the match, so a key cannot match the tail of a longer one, and
  // a space before the colon would hide it.
  size_t at = line.find(tag);
  if (at == std::string::npos) return "";
  at += tag.size();
  // A quoted value ends at the next quote, with no unescaping: from {"frame":12,"mode":"13h"},
  // mode gives 13h and frame, taken below, gives 12.
  if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
  size_t end = line.find_first_of(",}", at);
  return line.substr(at, end - at);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string FrameDigest(const std::string& frames_dir, const std::string& index_line) {
  Digest frame;
  // The index line goes in first, so a changed tick or time alters the digest even when the
  // picture is the same.
  frame.Add(index_line);
  if (Field(index_line, "mode") == "13h") {
    char png[32];
    std::snprintf(png, sizeof png, "/frame_%06d.png",
                  std::atoi(Field(index_line, "frame").c_str()));
    IndexedImage image;
    std::string error;
    if (ReadIndexedPng(frames_dir + png, &image, &error)) {
      frame.Add(image.pixels.data(), image.pixels.size());
      frame.Add(image.palette.data(), image.palette.size());
    } else {
      // A PNG that cannot be read still yields a digest, which then differs from that of the real
      // picture.
      frame.Add("unreadable");
    }
  }
  return frame.Hex();
}

std::vector<std::string> PinnedDigests() {
  std::vector<std::string> pinned;
  for (const std::string& l : Lines(ReadFile(kDigestFile))) {
    if (!l.empty() && l[0] != '#') pinned.push_back(l);
  }
  return pinned;
}

std::vector<std::string> PinnedLines(const std::vector<std::string>& pinned,
                                     const std::string& kind, const std::string& run) {
  // The closing space keeps a run name from matching a longer one: "default" would otherwise take
  // the lines of "default-gus" too.
  std::string prefix = kind + " " + run + " ";
  std::vector<std::string> lines;
  for (const std::string& l : pinned) {
    if (l.compare(0, prefix.size(), prefix) == 0) lines.push_back(l.substr(prefix.size()));
  }
  return lines;
}
