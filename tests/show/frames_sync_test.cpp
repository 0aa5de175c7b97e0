// --frames puts its pictures on the disk by syncing its own files and its folder: a run never
// flushes the whole file system, other programs' data with it.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "run.h"

namespace {

// Runs the program with `args` in `dir`, the typed confirmation on its standard input, where
// sync and syncfs fail with EPERM: its exit code.
int RunWithoutWholeFileSystemSync(const std::vector<std::string>& args, const std::string& dir) {
  int in[2];
  if (pipe(in) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], STDIN_FILENO);
    close(in[0]);
    close(in[1]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_syncfs, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_sync, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      _exit(125);
    }
    std::vector<char*> argv{const_cast<char*>(VELMORA_EXE)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(VELMORA_EXE, argv.data());
    _exit(127);
  }
  close(in[0]);
  (void)!write(in[1], kTypedConfirmation.data(), kTypedConfirmation.size());
  close(in[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(FramesOnTheDisk, SyncOnlyTheRunsOwnFiles) {
  ScratchDir dir;
  int code = RunWithoutWholeFileSystemSync({"--headless", "--sound", "none", "--frames", "fr"},
                                           dir.path());
  ASSERT_EQ(code, 0) << "the run needed a sync of the whole file system";
  EXPECT_TRUE(std::filesystem::exists(dir / "fr/frames.jsonl"));
  size_t pictures = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "fr")) {
    pictures += entry.path().extension() == ".png";
  }
  EXPECT_GT(pictures, 13'000u);
}

}  // namespace
