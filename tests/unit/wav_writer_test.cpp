// The WAV's samples reach the disk through a queue: the audio device's thread never waits for a
// file that does not take them (a full queue fails the output, with a line that says so), and
// elsewhere a slow file is waited for and loses nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "host/outputs/sample_queue.h"
#include "host/outputs/wav_writer.h"
#include "scratch_dir.h"
#include "wait_until.h"

namespace {

constexpr int kRateHz = 44'100;
constexpr size_t kBufferFrames = 1'024;
// Ten seconds of stereo: several times what the queue and a pipe hold together.
constexpr int kBuffers = 431;

// The writer's descriptor on its temporary swapped for the write end of a pipe: the file then
// takes bytes only as fast as the test reads them. Returns the read end (-1 if not found).
int SwapFileForPipe(const std::string& temporary) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ignored;
    if (std::filesystem::read_symlink(entry.path(), ignored) != temporary) continue;
    int fd = std::stoi(entry.path().filename().string());
    int ends[2];
    if (pipe(ends) != 0) return -1;
    dup2(ends[1], fd);
    close(ends[1]);
    return ends[0];
  }
  return -1;
}

// Everything the pipe gives until every write end is closed.
std::string ReadToEnd(int fd) {
  std::string got;
  char buf[1 << 16];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(fd);
  return got;
}

// Buffer `i` of the music: stereo frames whose values say where they are.
std::vector<int16_t> Buffer(int i) {
  std::vector<int16_t> samples(kBufferFrames * 2);
  for (size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<int16_t>(i * 7 + k);
  return samples;
}

TEST(WavQueue, TheAudioThreadNeverWaitsForAFileThatTakesNothing) {
  ScratchDir dir;
  std::string path = dir / "m.wav", error;
  WavWriter wav;
  ASSERT_TRUE(wav.Open(path, &error)) << error;
  int reader = SwapFileForPipe(wav.temporary_path());
  ASSERT_GE(reader, 0);
  // Nobody reads the pipe yet: the writer thread stands in its first write.
  std::future<void> played = std::async(std::launch::async, [&wav] {
    MarkAudioThread();
    for (int i = 0; i < kBuffers; ++i) {
      std::vector<int16_t> samples = Buffer(i);
      wav.OnSamples(samples.data(), kBufferFrames, 2, kRateHz, 0);
    }
  });
  bool returned = played.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  std::future<std::string> drained = std::async(std::launch::async, ReadToEnd, reader);
  EXPECT_TRUE(returned) << "the audio thread waited for the file";
  played.wait();
  EXPECT_FALSE(wav.Close(&error));
  EXPECT_TRUE(error.starts_with("--wav: cannot write " + path +
                                ": the file took the music more slowly than the sound card "
                                "played it ("))
      << error;
  EXPECT_TRUE(error.ends_with(" sample frames were not written)")) << error;
  EXPECT_TRUE(AnOutputFailed());
  drained.wait();
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(wav.temporary_path()));
}

TEST(WavQueue, ElsewhereAFullQueueWaitsForTheFileAndLosesNothing) {
  ScratchDir dir;
  std::string path = dir / "m.wav", error;
  WavWriter wav;
  ASSERT_TRUE(wav.Open(path, &error)) << error;
  int reader = SwapFileForPipe(wav.temporary_path());
  ASSERT_GE(reader, 0);
  // The file starts taking bytes only after a while (a pause on purpose, the slow disk itself):
  // the clock-driven card waits meanwhile.
  std::future<std::string> drained = std::async(std::launch::async, [reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return ReadToEnd(reader);
  });
  std::string want(44, '\0');
  for (int i = 0; i < kBuffers; ++i) {
    std::vector<int16_t> samples = Buffer(i);
    wav.OnSamples(samples.data(), kBufferFrames, 2, kRateHz, 0);
    want.append(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
  }
  // A pipe takes no header at the end; what matters is that every sample went through.
  wav.Close(&error);
  std::string got = drained.get();
  ASSERT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "the samples reached the file out of order";
}

// The writer is woken once a whole write has gathered, not for each of the card's buffers, and
// what is left at the end still reaches it, in order.
TEST(WavQueue, TheWriterIsWokenForWholeWritesAndTakesTheRestAtTheEnd) {
  constexpr size_t kWakeBytes = 16 << 10, kBlockBytes = 1'000, kBlocks = 200;
  SampleQueue queue(1 << 20, kWakeBytes);
  std::future<std::vector<std::string>> written = std::async(std::launch::async, [&queue] {
    std::vector<std::string> writes;
    std::vector<char> bytes(1 << 20);
    while (size_t n = queue.Pop(bytes.data(), bytes.size())) writes.emplace_back(bytes.data(), n);
    return writes;
  });
  std::string want;
  for (size_t i = 0; i < kBlocks; ++i) {
    std::string block(kBlockBytes, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(queue.Push(block.data(), block.size()));
    want += block;
    // The card's pace: one buffer at a time, with time between them for the writer to wake.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  queue.Close(false);
  std::vector<std::string> writes = written.get();
  ASSERT_FALSE(writes.empty());
  std::string got;
  for (size_t i = 0; i < writes.size(); ++i) {
    if (i + 1 < writes.size()) {
      EXPECT_GE(writes[i].size(), kWakeBytes) << "write " << i;
    }
    got += writes[i];
  }
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want) << "the bytes reached the writer out of order";
}

// The writer's thread is started with the signals that end a run held back, so that they always
// reach the show's thread, which stops the run cleanly.
TEST(WavQueue, TheWritersThreadTakesNoEndingSignal) {
  // Whatever the test runner held back, this thread lets them in: the writer's mask is its own.
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&ending, sig);
  pthread_sigmask(SIG_UNBLOCK, &ending, &before);
  ScratchDir dir;
  WavWriter wav;
  std::string error;
  ASSERT_TRUE(wav.Open(dir / "m.wav", &error)) << error;
  // The writer's status once it waits for samples (a thread just made holds every signal back
  // until it runs).
  const std::string main_task = std::to_string(getpid());
  std::string status;
  EXPECT_TRUE(WaitUntil("the writer's thread to wait", std::chrono::seconds(5), [&] {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      if (task.path().filename() == main_task) continue;
      std::ifstream in(task.path() / "status");
      status.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      return status.find("State:\tS") != std::string::npos;
    }
    return false;
  })) << status;
  size_t at = status.find("SigBlk:");
  ASSERT_NE(at, std::string::npos) << status;
  unsigned long long blocked = std::stoull(status.substr(at + 7), nullptr, 16);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
    EXPECT_TRUE(blocked & (1ull << (sig - 1))) << "signal " << sig << ": " << status;
  }
  wav.Discard();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace
