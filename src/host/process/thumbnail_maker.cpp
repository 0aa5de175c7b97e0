// The thumbnail maker: the child's side (its environment, priority and frame sink) and the
// parent's (its command line and its start).
#include "host/process/thumbnail_maker.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/outputs/write_all.h"
#include "host/shared/card_choice.h"
#include "host/shared/output_gate.h"
#include "host/shared/thumbnail.h"
#include "pc/dos.h"
#include "pc/sinks.h"

extern char** environ;

namespace {

// "FD:PARENT_PID": the pipe the child writes into, and who reads it.
constexpr const char* kPipeVariable = "VELMORA_THUMBNAIL_PIPE";
// The descriptor the pipe has in the child.
constexpr int kChildPipeFd = 3;
// The pipe holds this much (the whole show's thumbnails come in a few of the window's frames).
constexpr int kPipeBytes = 1 << 20;

// Sends each thumbnail down the pipe at its frame, then ends the run.
class ThumbnailWriter : public pc::FrameSink {
 public:
  explicit ThumbnailWriter(int fd) : fd_(fd), record_(kThumbnailRecordBytes) {}
  void OnFrame(const pc::Frame& frame) override {
    bool done = taker_.OnFrame(frame, ShowGate().CurrentPart(), [this](const ThumbnailRecord& t) {
      EncodeThumbnailRecord(t, record_.data());
      if (!WriteAll(fd_, record_.data(), record_.size())) pc::DosExit(0);  // the parent is gone
    });
    if (done) pc::DosExit(0);
  }

 private:
  int fd_;
  ThumbnailTaker taker_;
  std::vector<uint8_t> record_;
};

// Runs only where the processor would otherwise be idle, on one processor of those it may use.
void StayOutOfTheWay() {
  setpriority(PRIO_PROCESS, 0, 19);
  sched_param idle{};
  sched_setscheduler(0, SCHED_IDLE, &idle);
  cpu_set_t cpus;
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return;
  int last = -1;
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &cpus)) last = i;
  }
  if (last < 0) return;
  CPU_ZERO(&cpus);
  CPU_SET(last, &cpus);
  sched_setaffinity(0, sizeof cpus, &cpus);
}

}  // namespace

int TakeThumbnailPipe() {
  const char* value = std::getenv(kPipeVariable);
  if (value == nullptr) return -1;
  int fd = -1;
  long parent = 0;
  bool named = std::sscanf(value, "%d:%ld", &fd, &parent) == 2;
  unsetenv(kPipeVariable);
  struct stat st;
  if (!named || parent != getppid() || fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

void BecomeThumbnailMaker(int fd) {
  // Killed when the parent ends, however it ends (asked for before the check, so that a parent
  // that has ended already is seen).
  pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) pc::DosExit(0);
  signal(SIGPIPE, SIG_IGN);  // a parent that no longer reads is a failed write
  StayOutOfTheWay();
  static ThumbnailWriter writer(fd);
  pc::AddFrameSink(&writer);
}

std::vector<std::string> ThumbnailMakerArgs(const Options& options,
                                            const std::vector<std::string>& lines,
                                            pc::SoundCardKind card) {
  Options maker;
  maker.headless = true;
  maker.machine = options.machine;
  maker.memory_kb = options.memory_kb;
  for (const SoundCardName& name : kSoundCardNames) {
    if (name.kind == card) maker.sound = name.name;
  }
  maker.typed = lines;
  return WrittenOut(maker);
}

bool StartThumbnailMaker(const std::vector<std::string>& args, int* fd, pid_t* pid) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  fcntl(ends[0], F_SETPIPE_SZ, kPipeBytes);  // a smaller pipe only makes it come slower
  // The write end blocks in the child; it goes to its number there from a number out of the way.
  fcntl(ends[1], F_SETFL, 0);
  int high = fcntl(ends[1], F_DUPFD_CLOEXEC, 64);
  close(ends[1]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::string named = std::string(kPipeVariable) + "=" + std::to_string(kChildPipeFd) + ":" +
                      std::to_string(getpid());
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with(std::string(kPipeVariable) + "=")) env.push_back(*e);
  }
  env.push_back(named.data());
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int std_fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    posix_spawn_file_actions_addopen(&actions, std_fd, "/dev/null", O_RDWR, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, high, kChildPipeFd);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 34)
  // Nothing else of this run's goes with it (a descriptor this run was given open, say).
  posix_spawn_file_actions_addclosefrom_np(&actions, kChildPipeFd + 1);
#endif
  // The child starts with no signal held and the default for each the parent ignores.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  int failed = high < 0
                   ? errno
                   : posix_spawn(pid, "/proc/self/exe", &actions, &attr, argv.data(), env.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (high >= 0) close(high);
  if (failed != 0) {
    close(ends[0]);
    return false;
  }
  *fd = ends[0];
  return true;
}
