// The whole show pinned: runs of the built program on every machine profile and with two
// sound cards, reduced to digests (each part's frames as indices and palette, every frame on
// the default machine, the trace, the music second by second) and compared with the digests
// committed beside this file. A change that is meant to alter the show writes them anew with
//   VELMORA_UPDATE_DIGESTS=1 build/tests/velmora_show_tests --gtest_filter='ShowDigests.*'
// and its commit says why.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "digests.h"
#include "installed_tree.h"
#include "main/sound_dialog.h"
#include "run.h"

namespace {

struct Case {
  const char* name;
  const char* machine;
  const char* sound;
  std::string typed;
  bool frames;      // write and pin the frames
  bool each_frame;  // a line for every frame, not only per part
  bool wav;
};

// Where each moment of the run belongs: the part entered last, or the gap after the one
// left last, from the trace's enter and leave lines.
struct PartClock {
  struct Mark {
    long long time_ns;
    std::string name;
  };
  std::vector<Mark> marks;

  explicit PartClock(const std::vector<std::string>& trace) {
    for (const std::string& l : trace) {
      std::string event = Field(l, "event");
      if (event != "enter" && event != "leave") continue;
      std::string name = Field(l, "name");
      marks.push_back({std::stoll(Field(l, "time_ns")), event == "enter" ? name : "after " + name});
    }
  }
  std::string At(long long time_ns) const {
    std::string name = "start-up";
    for (const Mark& m : marks) {
      if (m.time_ns > time_ns) break;
      name = m.name;
    }
    return name;
  }
};

// The digest lines of one run, in a fixed order: parts, frame summary, trace, music, frames.
std::vector<std::string> DigestRun(const std::string& program, const Case& c) {
  std::vector<std::string> out;
  ScratchDir dir;
  std::vector<std::string> args = {"--headless", "--machine", c.machine,          "--sound",
                                   c.sound,      "--trace",   dir / "trace.jsonl"};
  if (c.frames) args.insert(args.end(), {"--frames", dir / "frames"});
  if (c.wav) args.insert(args.end(), {"--wav", dir / "music.wav"});
  RunResult r = RunProgram(program, args, c.typed);
  std::string run = c.name;
  out.push_back("run " + run + " machine " + c.machine + " sound " + c.sound + " exit " +
                std::to_string(r.exit_code));
  std::vector<std::string> trace = Lines(ReadFile(dir / "trace.jsonl"));
  PartClock parts(trace);

  std::vector<std::string> frame_lines, part_lines;
  if (c.frames) {
    std::vector<std::string> index = Lines(ReadFile(dir / "frames/frames.jsonl"));
    struct PartSum {
      std::string name;
      int frames = 0;
      std::string first_tick, last_tick;
      Digest digest;
    };
    std::vector<PartSum> sums;
    Digest whole_index;
    for (const std::string& l : index) {
      whole_index.Add(l);
      std::string part = parts.At(std::stoll(Field(l, "time_ns")));
      if (sums.empty() || sums.back().name != part)
        sums.push_back({part, 0, Field(l, "tick"), "", {}});
      PartSum& sum = sums.back();
      std::string hex = FrameDigest(dir / "frames", l);
      sum.digest.Add(hex);
      ++sum.frames;
      sum.last_tick = Field(l, "tick");
      if (c.each_frame) {
        frame_lines.push_back("frame " + run + " " + part + " " + Field(l, "frame") + " tick " +
                              Field(l, "tick") + " " + hex);
      }
    }
    for (const PartSum& s : sums) {
      part_lines.push_back("part " + run + " " + s.name + " frames " + std::to_string(s.frames) +
                           " ticks " + s.first_tick + "-" + s.last_tick + " " + s.digest.Hex());
    }
    out.insert(out.end(), part_lines.begin(), part_lines.end());
    out.push_back("frames " + run + " count " + std::to_string(index.size()) + " last_tick " +
                  (index.empty() ? "-" : Field(index.back(), "tick")) + " index " +
                  whole_index.Hex());
  }
  for (const std::string& l : trace) out.push_back("trace " + run + " " + l);
  if (c.wav) {
    std::string wav = ReadFile(dir / "music.wav");
    Digest header;
    header.Add(wav.substr(0, 44));
    out.push_back("wav " + run + " bytes " + std::to_string(wav.size()) + " header " +
                  header.Hex());
    size_t rate = wav.size() >= 44 ? static_cast<unsigned char>(wav[28]) |
                                         static_cast<unsigned char>(wav[29]) << 8 |
                                         static_cast<unsigned char>(wav[30]) << 16
                                   : 0;
    for (size_t at = 44, second = 0; rate > 0 && at < wav.size(); at += rate, ++second) {
      Digest d;
      d.Add(wav.data() + at, std::min(rate, wav.size() - at));
      out.push_back("wav " + run + " second " + std::to_string(second) + " " + d.Hex());
    }
  }
  out.insert(out.end(), frame_lines.begin(), frame_lines.end());
  return out;
}

std::vector<Case> Cases() {
  std::string confirm = std::string(kSilenceConfirmation) + "\n";
  return {
      // Enter at the rate prompt: the Sound Blaster Pro at 11,025 Hz.
      {kEachFrameRun, kEachFrameMachine, kEachFrameSound, kEachFrameTyped, true, true, true},
      {"default-gus", "486dx2-66", "gus", "\n\n", false, false, true},
      {"386sx16", "386sx16", "none", confirm, true, false, false},
      {"pentium133", "pentium133", "none", confirm, true, false, false},
  };
}

// The first line that differs in each kind of line of each run ("part default-sbpro",
// "frame default-sbpro", ...), so a report names the first part, frame and tick changed.
std::vector<std::string> Differences(const std::vector<std::string>& want,
                                     const std::vector<std::string>& got) {
  auto group = [](const std::string& line) {
    size_t first = line.find(' ');
    return line.substr(0, line.find(' ', first + 1));
  };
  std::map<std::string, std::vector<std::string>> w, g;
  std::vector<std::string> order;
  for (const std::string& l : want) {
    if (!w.count(group(l))) order.push_back(group(l));
    w[group(l)].push_back(l);
  }
  for (const std::string& l : got) {
    if (!w.count(group(l)) && !g.count(group(l))) order.push_back(group(l));
    g[group(l)].push_back(l);
  }
  std::vector<std::string> report;
  for (const std::string& key : order) {
    const std::vector<std::string>& a = w[key];
    const std::vector<std::string>& b = g[key];
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
      std::string x = i < a.size() ? a[i] : "(nothing)";
      std::string y = i < b.size() ? b[i] : "(nothing)";
      if (x != y) {
        report.push_back("first difference in " + key + " (line " + std::to_string(i + 1) +
                         "):\n  expected " + x + "\n  actual   " + y);
        break;
      }
    }
  }
  return report;
}

// Every case of `program` side by side, in the pinned file's order.
std::vector<std::string> DigestsOf(const std::string& program) {
  std::vector<Case> cases = Cases();
  std::vector<std::vector<std::string>> results(cases.size());
  std::vector<std::thread> runs;
  for (size_t i = 0; i < cases.size(); ++i) {
    runs.emplace_back([&, i] { results[i] = DigestRun(program, cases[i]); });
  }
  for (std::thread& t : runs) t.join();
  std::vector<std::string> got;
  for (const auto& r : results) got.insert(got.end(), r.begin(), r.end());
  return got;
}

TEST(ShowDigests, EveryRunIsThePinnedShow) {
  std::vector<std::string> got = DigestsOf(VELMORA_EXE);
  if (std::getenv("VELMORA_UPDATE_DIGESTS") != nullptr) {
    std::ofstream file(kDigestFile);
    file << "# The show's expected digests, written by tests/show/digest_test.cpp; see there.\n";
    for (const std::string& l : got) file << l << '\n';
    ASSERT_TRUE(file.good()) << "cannot write " << kDigestFile;
    GTEST_SKIP() << "wrote " << got.size() << " lines to " << kDigestFile;
  }
  std::vector<std::string> want = PinnedDigests();
  ASSERT_FALSE(want.empty()) << kDigestFile << " is missing or empty";
  for (const std::string& d : Differences(want, got)) ADD_FAILURE() << d;
}

// The program's own length never moves the show: a program a mebibyte larger (a read-only
// array linked into the process entry), and the program as a packager strips it.
TEST(ShowDigests, ALargerAndAStrippedProgramAreThePinnedShow) {
  if (!HaveTool("strip")) GTEST_SKIP() << "needs strip";
  ScratchDir dir;
  std::string stripped = dir / "velmora";
  RunResult s = RunProgram("/usr/bin/env",
                           {"strip", "--remove-section=.comment", "--remove-section=.note",
                            "--strip-unneeded", "-o", stripped, VELMORA_EXE},
                           "");
  ASSERT_EQ(s.exit_code, 0) << s.err;
  struct stat larger, whole, small;
  ASSERT_EQ(stat(VELMORA_LARGER_EXE, &larger), 0);
  ASSERT_EQ(stat(VELMORA_EXE, &whole), 0);
  ASSERT_EQ(stat(stripped.c_str(), &small), 0);
  ASSERT_GE(larger.st_size, whole.st_size + (1 << 20));
  ASSERT_LT(small.st_size, whole.st_size);
  std::vector<std::string> want = PinnedDigests();
  ASSERT_FALSE(want.empty()) << kDigestFile << " is missing or empty";
  for (const std::string& program : {std::string(VELMORA_LARGER_EXE), stripped}) {
    SCOPED_TRACE(program);
    for (const std::string& d : Differences(want, DigestsOf(program))) ADD_FAILURE() << d;
  }
}

// The program as the Debian package installs it (stripped as Debian's helper strips), run from
// the scratch root dpkg unpacks the package into.
TEST(ShowDigests, TheDebianPackagesProgramIsThePinnedShow) {
  if (!HaveTool("cpack") || !HaveTool("dpkg-deb")) GTEST_SKIP() << "needs cpack and dpkg-deb";
  ScratchDir dir;
  std::string log;
  std::string deb = MakeDebianPackage(VELMORA_EXE, dir / "package", &log);
  ASSERT_FALSE(deb.empty()) << log;
  RunResult unpack = RunProgram("/usr/bin/env", {"dpkg-deb", "-x", deb, dir / "root"}, "");
  ASSERT_EQ(unpack.exit_code, 0) << unpack.err;
  std::vector<std::string> want = PinnedDigests();
  ASSERT_FALSE(want.empty()) << kDigestFile << " is missing or empty";
  for (const std::string& d : Differences(want, DigestsOf(dir / "root/usr/bin/velmora"))) {
    ADD_FAILURE() << d;
  }
}

}  // namespace
