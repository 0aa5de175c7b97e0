// The host's costs, measured on the built program: the CPU share of a live run (user + system
// CPU seconds over the wall time of the show) in a window under Xvfb and in the terminal (with
// the bytes a second it sends the terminal, and the share of a tmux that shows it), and
// the speed of recording against real time for both video formats; and the CPU share while
// each part plays, in both. A live run lasts the whole
// show (over three minutes); VELMORA_BENCH_LIVE_SECONDS watches only that many seconds.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include "bench_process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/shared/pacer.h"

namespace {

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Waits for the child, stopping it with SIGINT after `limit_s` seconds (0: no limit); returns
// the CPU seconds it used.
double WaitCpu(pid_t pid, double limit_s, int master_fd, double* wall_s) {
  int64_t start = WallNowNs();
  int status = 0;
  rusage usage{};
  bool stopped = false;
  char buf[65536];
  while (wait4(pid, &status, WNOHANG, &usage) == 0) {
    if (master_fd >= 0) {
      while (read(master_fd, buf, sizeof buf) > 0) {
      }
    }
    if (!stopped && limit_s > 0 && static_cast<double>(WallNowNs() - start) / 1e9 > limit_s) {
      kill(pid, SIGINT);
      stopped = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  *wall_s = static_cast<double>(WallNowNs() - start) / 1e9;
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// An Xvfb of `screen` ("1280x1024x24") on a free display from `first` on: its pid, the display
// name in `display`.
pid_t StartXvfb(int first, const char* screen, std::string* display) {
  int n = first;
  while (Exists("/tmp/.X11-unix/X" + std::to_string(n))) ++n;
  char display_name[16];  // snprintf: GCC 12 warns falsely on ":" + std::string
  std::snprintf(display_name, sizeof display_name, ":%d", n);
  *display = display_name;
  pid_t xvfb = fork();
  if (xvfb == 0) {
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    ExecArgs({"Xvfb", *display, "-screen", "0", screen, "-nolisten", "tcp"});
  }
  for (int i = 0; i < 100 && !Exists("/tmp/.X11-unix/X" + std::to_string(n)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return xvfb;
}

double LiveLimit() {
  const char* s = std::getenv("VELMORA_BENCH_LIVE_SECONDS");
  return s != nullptr ? std::atof(s) : 0.0;
}

void Report(benchmark::State& state, double cpu_s, double wall_s) {
  state.SetIterationTime(wall_s);
  state.counters["cpu_s"] = cpu_s;
  state.counters["wall_s"] = wall_s;
  state.counters["cpu_share_pct"] = wall_s > 0 ? 100.0 * cpu_s / wall_s : 0.0;
}

void BM_LiveWindowCpuShare(benchmark::State& state) {
  std::string display;
  pid_t xvfb = StartXvfb(171, "1280x1024x24", &display);
  for (auto _ : state) {
    pid_t pid = StartQuiet({VELMORA_EXE, "--sound", "none"}, kTypedConfirmation, display.c_str());
    double wall_s = 0;
    double cpu_s = WaitCpu(pid, LiveLimit(), -1, &wall_s);
    Report(state, cpu_s, wall_s);
  }
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
}
BENCHMARK(BM_LiveWindowCpuShare)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void BM_LiveTerminalCpuShare(benchmark::State& state) {
  for (auto _ : state) {
    int master = -1;
    pid_t pid = StartShowInTerminal({"--sound", "none"}, &master);
    if (pid < 0) return;
    double wall_s = 0;
    double cpu_s = WaitCpu(pid, LiveLimit(), master, &wall_s);
    close(master);
    Report(state, cpu_s, wall_s);
  }
}
BENCHMARK(BM_LiveTerminalCpuShare)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// CPU seconds `pid` has used so far (user and system), from /proc.
double ProcessCpuSeconds(pid_t pid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (f == nullptr) return 0;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // After the command's name in parentheses: state is field 3, utime 14, stime 15.
  const char* p = std::strrchr(buf, ')');
  if (p == nullptr) return 0;
  unsigned long utime = 0, stime = 0;
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) !=
      2) {
    return 0;
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Each part played live from its start (--start-at N) in the window or the terminal: the CPU
// share over 10 s (VELMORA_BENCH_PART_SECONDS) once the run ahead and the window's opening
// are 3 s behind, so that only playing the part counts.
void BM_LivePartCpuShare(benchmark::State& state, bool window) {
  const int part = static_cast<int>(state.range(0));
  const char* s = std::getenv("VELMORA_BENCH_PART_SECONDS");
  const double span_s = s != nullptr ? std::atof(s) : 10.0;
  std::string display;
  pid_t xvfb = window ? StartXvfb(191, "1280x1024x24", &display) : -1;
  for (auto _ : state) {
    std::vector<std::string> args = {"--sound", "none", "--start-at", std::to_string(part)};
    int master = -1;
    pid_t pid = -1;
    if (window) {
      std::vector<std::string> all = {VELMORA_EXE};
      all.insert(all.end(), args.begin(), args.end());
      pid = StartQuiet(all, kTypedConfirmation, display.c_str());
    } else {
      pid = StartShowInTerminal(args, &master);
    }
    if (pid < 0) return;
    int64_t out_bytes = 0;
    auto drain_for = [&](double seconds) {
      char buf[65536];
      int64_t until = WallNowNs() + static_cast<int64_t>(seconds * 1e9);
      while (WallNowNs() < until) {
        if (master >= 0) {
          for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) out_bytes += n;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    };
    drain_for(3.0);
    double cpu0 = ProcessCpuSeconds(pid);
    int64_t t0 = WallNowNs();
    out_bytes = 0;
    drain_for(span_s);
    double cpu_s = ProcessCpuSeconds(pid) - cpu0;
    double wall_s = static_cast<double>(WallNowNs() - t0) / 1e9;
    // The terminal's output: what a terminal has to parse each second.
    if (!window) state.counters["out_mb_per_s"] = static_cast<double>(out_bytes) / 1e6 / wall_s;
    kill(pid, SIGINT);
    double ignored = 0;
    WaitCpu(pid, 0, master, &ignored);
    if (master >= 0) close(master);
    Report(state, cpu_s, wall_s);
  }
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }
}
BENCHMARK_CAPTURE(BM_LivePartCpuShare, window, true)
    ->DenseRange(1, 14)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_LivePartCpuShare, terminal, false)
    ->DenseRange(1, 14)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The plasma (every pixel changes every frame) full screen on a 3840 x 2160 display, over 10 s
// (VELMORA_BENCH_PART_SECONDS) once the first 3 s are behind: the window's own scaler (0), or
// scaled by SDL's OpenGL renderer (1; under Xvfb a software rasterizer, so not a GPU's cost).
void BM_LiveWindowFullScreen4k(benchmark::State& state) {
  const char* s = std::getenv("VELMORA_BENCH_PART_SECONDS");
  const double span_s = s != nullptr ? std::atof(s) : 10.0;
  std::string display;
  pid_t xvfb = StartXvfb(211, "3840x2160x24", &display);
  if (state.range(0) == 1) setenv("SDL_RENDER_DRIVER", "opengl", 1);
  for (auto _ : state) {
    pid_t pid = StartQuiet({VELMORA_EXE, "--sound", "none", "--fullscreen", "--start-at", "plasma"},
                           kTypedConfirmation, display.c_str());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double cpu0 = ProcessCpuSeconds(pid);
    int64_t t0 = WallNowNs();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(span_s * 1000)));
    double cpu_s = ProcessCpuSeconds(pid) - cpu0;
    double wall_s = static_cast<double>(WallNowNs() - t0) / 1e9;
    kill(pid, SIGINT);
    double ignored = 0;
    WaitCpu(pid, 0, -1, &ignored);
    Report(state, cpu_s, wall_s);
  }
  unsetenv("SDL_RENDER_DRIVER");
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
}
BENCHMARK(BM_LiveWindowFullScreen4k)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Each part played live in tmux (a pane of 200 x 60, 24-bit colour) from its start: the CPU
// share of the program and of the tmux server that parses its output, over 10 s
// (VELMORA_BENCH_PART_SECONDS) once the first 3 s are behind.
void BM_LiveTmuxCpuShare(benchmark::State& state) {
  const int part = static_cast<int>(state.range(0));
  const char* s = std::getenv("VELMORA_BENCH_PART_SECONDS");
  const double span_s = s != nullptr ? std::atof(s) : 10.0;
  // A server for each part: one just killed may still hold its socket.
  const std::string socket =
      "velmora-bench-" + std::to_string(getpid()) + "-" + std::to_string(part);
  auto tmux = [&](std::vector<std::string> args) {
    std::string command = "tmux -L " + socket + " -f /dev/null";
    for (const std::string& a : args) command += " '" + a + "'";
    std::string out;
    if (std::FILE* p = popen(command.c_str(), "r")) {
      char buf[256];
      while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
      pclose(p);
    }
    return out;
  };
  for (auto _ : state) {
    std::string command = "exec env -u DISPLAY -u WAYLAND_DISPLAY COLORTERM=truecolor " +
                          std::string(VELMORA_EXE) + " --sound none --start-at " +
                          std::to_string(part) + " --typed \"" + kSilenceConfirmation + "\"";
    tmux({"new-session", "-d", "-x", "200", "-y", "60", "-s", "b", command});
    pid_t server =
        static_cast<pid_t>(std::atoi(tmux({"display", "-p", "-t", "b", "#{pid}"}).c_str()));
    pid_t show =
        static_cast<pid_t>(std::atoi(tmux({"display", "-p", "-t", "b", "#{pane_pid}"}).c_str()));
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double show0 = ProcessCpuSeconds(show), server0 = ProcessCpuSeconds(server);
    int64_t t0 = WallNowNs();
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(span_s * 1000)));
    double wall_s = static_cast<double>(WallNowNs() - t0) / 1e9;
    double show_s = ProcessCpuSeconds(show) - show0, server_s = ProcessCpuSeconds(server) - server0;
    tmux({"kill-server"});
    Report(state, show_s, wall_s);
    state.counters["tmux_cpu_share_pct"] = 100.0 * server_s / wall_s;
  }
}
BENCHMARK(BM_LiveTmuxCpuShare)
    ->DenseRange(1, 14)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The whole show recorded; speed = length of the show recorded / wall time.
void BM_Record(benchmark::State& state, const char* extension) {
  char pattern[] = "/tmp/velmora-bench-XXXXXX";
  std::string dir = mkdtemp(pattern);
  std::string path = dir + "/show" + extension;
  for (auto _ : state) {
    pid_t pid = StartQuiet({VELMORA_EXE, "--record", path, "--sound", "sbpro"}, kTypedConfirmation);
    double wall_s = 0;
    double cpu_s = WaitCpu(pid, 0, -1, &wall_s);
    state.SetIterationTime(wall_s);
    state.counters["cpu_s"] = cpu_s;
    state.counters["speed_x_real_time"] = 188.0 / wall_s;
    struct stat st;
    state.counters["file_mb"] =
        stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / 1e6 : 0.0;
  }
  unlink(path.c_str());
  rmdir(dir.c_str());
}
BENCHMARK_CAPTURE(BM_Record, mkv, ".mkv")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Record, mp4, ".mp4")->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
