// The show run again inside one process, as a jump back does: stopped anywhere by an exception
// thrown from a frame sink, powered on and run again, it is the same show, frame for frame and
// sample for sample, because every module that keeps state starts clean from Main's inits.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/main.h"
#include "pc/machine.h"
#include "pc/sinks.h"
#include "pc/soundcard.h"

namespace {

struct ShowEnded {
  int code;
};
struct Stopped {};

// A digest of every frame and of the whole sound; throws Stopped at frame `stop_at`.
class Digests : public pc::FrameSink, public pc::SoundSink {
 public:
  void OnFrame(const pc::Frame& frame) override {
    std::hash<std::string_view> hash;
    size_t h = frame.mode == pc::VideoMode::kMode13
                   ? hash(std::string_view(reinterpret_cast<const char*>(frame.pixels), 64'000))
                   : hash(std::string_view(reinterpret_cast<const char*>(frame.cells),
                                           sizeof(pc::TextCell) * 2'000));
    h ^= hash(std::string_view(reinterpret_cast<const char*>(frame.dac), pc::kDacBytes)) * 31;
    frames.push_back(h ^ static_cast<size_t>(frame.tick) * 1'000'003);
    if (frames.size() == stop_at) throw Stopped{};
  }
  void OnSamples(const int16_t* samples, size_t count, int channels, int, pc::Picos) override {
    std::string_view bytes(reinterpret_cast<const char*>(samples),
                           count * static_cast<size_t>(channels) * sizeof(int16_t));
    sound = sound * 1'000'003 ^ std::hash<std::string_view>()(bytes);
  }
  std::vector<size_t> frames;
  size_t sound = 0;
  size_t stop_at = 0;
};

class Rate : public pc::LineSource {
 public:
  std::optional<std::string> ReadLine() override { return "11025"; }
};

// Runs the show from power-on into `digests` until it ends or is stopped.
void RunShow(Digests* digests) {
  pc::AddFrameSink(digests);
  pc::AddSoundSink(digests);
  pc::MachineConfig config;
  config.exe_path = VELMORA_EXE;
  try {
    pc::PowerOn(config);
    VelmoraMain();
  } catch (const ShowEnded& end) {
    EXPECT_EQ(end.code, 0);
  } catch (const Stopped&) {
  }
  pc::RemoveFrameSink(digests);
  pc::RemoveSoundSink(digests);
}

TEST(RunAgain, AShowStoppedAnywhereAndRunAgainIsTheSameShow) {
  Rate rate;
  pc::SetLineSource(&rate);
  pc::SetExitHook([](int code) { throw ShowEnded{code}; });
  pc::InstallSoundCard(pc::SoundCardKind::kSoundBlasterPro, "", "");
  Digests first;
  RunShow(&first);
  ASSERT_GT(first.frames.size(), 13'000u);
  // Stopped in the plasma, in the credits, and at once; each time run again to the end.
  for (size_t stop_at : {4'500u, 10'200u, 1u}) {
    Digests stopped, again;
    stopped.stop_at = stop_at;
    RunShow(&stopped);
    RunShow(&again);
    ASSERT_EQ(again.frames.size(), first.frames.size()) << "after a stop at frame " << stop_at;
    size_t differ = 0;
    for (size_t i = 0; i < first.frames.size(); ++i) differ += again.frames[i] != first.frames[i];
    EXPECT_EQ(differ, 0u) << "after a stop at frame " << stop_at;
    EXPECT_EQ(again.sound, first.sound) << "after a stop at frame " << stop_at;
  }
  pc::SetExitHook(nullptr);
  pc::SetLineSource(nullptr);
  pc::InstallSoundCard(pc::SoundCardKind::kNone, "", "");
}

}  // namespace
