// The live sound device waits for a stream just opened to keep its pace, once: a jump that keeps
// the device, or a device that never keeps a pace, is not waited for.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <SDL.h>

#include <string>

#include "host/live/audio_out.h"

namespace {

TEST(AudioSettle, OnceForEachOpeningAndNeverAgainAfterADeviceThatDidNot) {
  // ALSA's null device: it takes samples but keeps no pace.
  setenv("SDL_AUDIODRIVER", "alsa", 1);
  setenv("AUDIODEV", "null", 1);
  AudioOut audio;
  std::string why;
  if (!audio.Probe(&why)) GTEST_SKIP() << "no ALSA null device: " << why;
  audio.OnProgram(44'100, 2);
  EXPECT_TRUE(audio.WouldSettle());
  audio.Settle();
  EXPECT_FALSE(audio.WouldSettle());
  audio.OnProgram(44'100, 2);  // the show run again at a jump: the device is kept
  EXPECT_FALSE(audio.WouldSettle());
  audio.OnProgram(22'050, 1);  // opened again: only if the first one settled
  bool settled_before = audio.WouldSettle();
  audio.Settle();
  audio.OnProgram(44'100, 2);
  EXPECT_EQ(audio.WouldSettle(), settled_before);
  audio.Close();
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("AUDIODEV");
}

}  // namespace
