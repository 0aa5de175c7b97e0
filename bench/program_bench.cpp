// The built program as a user runs it, headless, timed from outside: the whole show silent on
// each machine profile (against the show's 187.3 s), with --frames (against a silent run),
// with --wav (against the same run without it), and each recording against ffmpeg alone encoding
// the same raw frames with the same settings. Each figure is a ratio or the median of runs taken in
// turn, so that it holds on a machine that other work shares; every run also reports its peak
// resident set (max RSS, which for a recording includes the ffmpeg it ran). VELMORA_BENCH_RUNS sets
// the runs per figure (5).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_process.h"
#include "host/outputs/ffmpeg_encoder.h"
#include "host/outputs/recorder.h"

namespace {

constexpr double kShowSeconds = 187.3;

struct Usage {
  double wall_s = 0, cpu_s = 0, max_rss_mb = 0;
  int exit_code = -1;
};

// Runs `args` (the program first) with `input` on its standard input and its output to
// /dev/null; `fd3` and `fd4` (when >= 0) become its descriptors 3 and 4.
Usage Run(const std::vector<std::string>& args, const std::string& input, int fd3 = -1,
          int fd4 = -1) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = StartQuiet(args, input, nullptr, fd3, fd4);
  if (pid < 0) return {};
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Usage u;
  u.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  u.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  u.max_rss_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  u.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return u;
}

int RunsPerFigure() {
  const char* s = std::getenv("VELMORA_BENCH_RUNS");
  return s != nullptr ? std::max(1, std::atoi(s)) : 5;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<std::string> Silent(const std::string& machine) {
  return {VELMORA_EXE, "--headless", "--sound", "none", "--machine", machine};
}

std::string MakeScratch() {
  std::string pattern = std::filesystem::temp_directory_path() / "velmora-program-bench-XXXXXX";
  return mkdtemp(pattern.data());
}

void BM_ProgramSilent(benchmark::State& state, const char* machine) {
  std::vector<double> wall, rss;
  for (auto _ : state) {
    for (int i = 0; i < RunsPerFigure(); ++i) {
      Usage u = Run(Silent(machine), kTypedConfirmation);
      if (u.exit_code != 0) state.SkipWithError("the program failed");
      wall.push_back(u.wall_s);
      rss.push_back(u.max_rss_mb);
    }
    state.SetIterationTime(Median(wall));
  }
  state.counters["median_s"] = Median(wall);
  state.counters["x_real_time"] = kShowSeconds / Median(wall);
  state.counters["max_rss_mb"] = *std::max_element(rss.begin(), rss.end());
}
BENCHMARK_CAPTURE(BM_ProgramSilent, 486dx2_66, "486dx2-66")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ProgramSilent, 386sx16, "386sx16")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_ProgramSilent, pentium133, "pentium133")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// --frames into a fresh folder, a silent run between every two: the ratio of the medians.
void BM_ProgramFrames(benchmark::State& state) {
  std::string dir = MakeScratch();
  std::vector<double> silent, frames, rss;
  for (auto _ : state) {
    for (int i = 0; i < RunsPerFigure(); ++i) {
      silent.push_back(Run(Silent("486dx2-66"), kTypedConfirmation).wall_s);
      std::filesystem::remove_all(dir + "/frames");
      std::vector<std::string> args = Silent("486dx2-66");
      args.insert(args.end(), {"--frames", dir + "/frames"});
      Usage u = Run(args, kTypedConfirmation);
      if (u.exit_code != 0) state.SkipWithError("the program failed");
      frames.push_back(u.wall_s);
      rss.push_back(u.max_rss_mb);
    }
    state.SetIterationTime(Median(frames));
  }
  std::filesystem::remove_all(dir);
  state.counters["silent_s"] = Median(silent);
  state.counters["frames_s"] = Median(frames);
  state.counters["x_silent"] = Median(frames) / Median(silent);
  state.counters["max_rss_mb"] = *std::max_element(rss.begin(), rss.end());
}
BENCHMARK(BM_ProgramFrames)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The same headless run with the Sound Blaster Pro's music, without and with --wav, taken in
// turn: the ratio of the medians.
void BM_ProgramWav(benchmark::State& state) {
  std::string dir = MakeScratch();
  const std::vector<std::string> music = {VELMORA_EXE, "--headless", "--sound", "sbpro"};
  std::vector<double> plain, wav;
  for (auto _ : state) {
    for (int i = 0; i < RunsPerFigure(); ++i) {
      plain.push_back(Run(music, "\n\n").wall_s);
      std::vector<std::string> args = music;
      args.insert(args.end(), {"--wav", dir + "/m.wav"});
      Usage u = Run(args, "\n\n");
      if (u.exit_code != 0) state.SkipWithError("the program failed");
      wav.push_back(u.wall_s);
      std::filesystem::remove(dir + "/m.wav");
    }
    state.SetIterationTime(Median(wav));
  }
  std::filesystem::remove_all(dir);
  state.counters["music_s"] = Median(plain);
  state.counters["wav_s"] = Median(wav);
  state.counters["x_without"] = Median(wav) / Median(plain);
}
BENCHMARK(BM_ProgramWav)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// A 20 s .gif clip of the cube (from its start to 1,500 ticks on): the file's size and the time
// the recording takes, the median of the runs.
void BM_RecordGifClip(benchmark::State& state) {
  std::string dir = MakeScratch();
  const std::string gif = dir + "/cube.gif";
  std::vector<double> wall;
  double file_mb = 0;
  for (auto _ : state) {
    for (int i = 0; i < RunsPerFigure(); ++i) {
      Usage u = Run({VELMORA_EXE, "--record", gif, "--start-at", "cube", "--until", "tick:4118",
                     "--sound", "none"},
                    kTypedConfirmation);
      if (u.exit_code != 0) state.SkipWithError("the recording failed");
      wall.push_back(u.wall_s);
      struct stat st {};
      if (stat(gif.c_str(), &st) == 0) file_mb = static_cast<double>(st.st_size) / 1e6;
      std::filesystem::remove(gif);
    }
    state.SetIterationTime(Median(wall));
  }
  std::filesystem::remove_all(dir);
  state.counters["record_s"] = Median(wall);
  state.counters["file_mb"] = file_mb;
}
BENCHMARK(BM_RecordGifClip)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// The recording's sound: the Sound Blaster Pro at the rate Enter takes.
constexpr int kRecordRateHz = 11'025;
constexpr int kRecordChannels = 2;

// The frames and sound a recording sends to ffmpeg, as raw RGB frames and 16-bit samples: a
// lossless recording decoded again (its frames and samples are exactly those sent).
bool RawInputs(const std::string& dir, const std::string& video, const std::string& audio) {
  std::string mkv = dir + "/inputs.mkv";
  if (Run({VELMORA_EXE, "--record", mkv, "--sound", "sbpro"}, "\n\n").exit_code != 0) {
    return false;
  }
  Usage u = Run({"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", mkv, "-map", "0:v", "-f",
                 "rawvideo", "-pix_fmt", "rgb24", video, "-map", "0:a", "-f", "s16le", audio},
                "");
  std::filesystem::remove(mkv);
  return u.exit_code == 0;
}

// The whole recording (with the Sound Blaster Pro's music) against the same ffmpeg command
// given the same frames and sound from files; the ratio of the medians. The .webm's recording
// codes its stretches side by side, against the one ffmpeg that codes the whole (the same
// settings): there the ratio is the gain.
void BM_RecordAgainstFfmpeg(benchmark::State& state, const char* extension) {
  const RecordFormat format = *RecordFormatOf(extension);
  const int runs = std::max(1, RunsPerFigure() / 2);
  std::string dir = MakeScratch();
  std::string video = dir + "/frames.rgb", audio = dir + "/sound.raw";
  if (!RawInputs(dir, video, audio)) {
    state.SkipWithError("could not make the raw frames");
    std::filesystem::remove_all(dir);
    for (auto _ : state) {
    }
    return;
  }
  std::string out = dir + "/show" + extension;
  std::string alone = dir + "/alone" + extension;
  std::vector<double> recording, encoder, cpu, rss;
  double file_mb = 0;
  for (auto _ : state) {
    for (int i = 0; i < runs; ++i) {
      Usage r = Run({VELMORA_EXE, "--record", out, "--sound", "sbpro"}, "\n\n");
      if (r.exit_code != 0) state.SkipWithError("the recording failed");
      recording.push_back(r.wall_s);
      cpu.push_back(r.cpu_s);
      rss.push_back(r.max_rss_mb);
      struct stat st {};
      if (stat(out.c_str(), &st) == 0) file_mb = static_cast<double>(st.st_size) / 1e6;
      std::filesystem::remove(out);
      int video_fd = open(video.c_str(), O_RDONLY);
      int audio_fd = open(audio.c_str(), O_RDONLY);
      std::vector<std::string> args{"ffmpeg"};
      for (const std::string& a : RecordArguments(format, RecordFrameSizeFor(true), kRecordRateHz,
                                                  kRecordChannels, alone)) {
        args.push_back(a);
      }
      Usage e = Run(args, "", video_fd, audio_fd);
      close(video_fd);
      close(audio_fd);
      if (e.exit_code != 0) state.SkipWithError("ffmpeg alone failed");
      encoder.push_back(e.wall_s);
      std::filesystem::remove(alone);
    }
    state.SetIterationTime(Median(recording));
  }
  std::filesystem::remove_all(dir);
  state.counters["record_s"] = Median(recording);
  state.counters["ffmpeg_alone_s"] = Median(encoder);
  state.counters["x_ffmpeg_alone"] = Median(recording) / Median(encoder);
  state.counters["x_real_time"] = kShowSeconds / Median(recording);
  state.counters["cpu_s"] = Median(cpu);
  state.counters["file_mb"] = file_mb;
  state.counters["max_rss_mb"] = *std::max_element(rss.begin(), rss.end());
}
BENCHMARK_CAPTURE(BM_RecordAgainstFfmpeg, mkv, ".mkv")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RecordAgainstFfmpeg, mp4, ".mp4")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_RecordAgainstFfmpeg, webm, ".webm")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
