// What the build needs, by purpose: configured without tests it looks for no test, benchmark or
// browser tool; configured with them it finds its interpreters on PATH; the browser build never
// fetches its npm packages itself (the tests run without the network).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "run.h"

namespace {

// Configures the source tree into `build_dir` with `args`, PATH set to `path`.
RunResult Configure(const std::string& build_dir, const std::vector<std::string>& args,
                    const std::string& path = "") {
  std::vector<std::string> line = {"PATH=" + (path.empty() ? std::string(getenv("PATH")) : path),
                                   "cmake",
                                   "-S",
                                   VELMORA_SOURCE_DIR,
                                   "-B",
                                   build_dir};
  line.insert(line.end(), args.begin(), args.end());
  return RunProgram("/usr/bin/env", line, "");
}

TEST(BuildNeeds, WithoutTestsNoTestBenchmarkOrBrowserToolIsLookedFor) {
  ScratchDir dir;
  RunResult r = Configure(dir.path(), {"-DBUILD_TESTING=OFF"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string cache = ReadFile(dir / "CMakeCache.txt");
  for (const char* looked_for : {"GTest_DIR", "benchmark_DIR", "XMP_FOUND", "VELMORA_TEST_PYTHON",
                                 "VELMORA_NODE", "X11_X11_LIB", "VELMORA_CHECK_BUILDS:BOOL"}) {
    EXPECT_EQ(cache.find(looked_for), std::string::npos) << looked_for;
  }
  EXPECT_EQ(cache.find("VELMORA_BENCH:BOOL=ON"), std::string::npos);
  RunResult tests = RunProgram("/usr/bin/env", {"ctest", "--test-dir", dir.path(), "-N"}, "");
  EXPECT_NE(tests.out.find("Total Tests: 0"), std::string::npos) << tests.out;
  RunResult targets =
      RunProgram("/usr/bin/env", {"cmake", "--build", dir.path(), "--target", "help"}, "");
  EXPECT_NE(targets.out.find("velmora_with_tail"), std::string::npos);
  for (const char* tool :
       {"velmora_bench", "check_assets", "velmora_show_tests", "tick_timing_table"}) {
    EXPECT_EQ(targets.out.find(tool), std::string::npos) << tool;
  }
}

// Configured with the tests but without their stack, the build says how to get it or how to do
// without it, before anything else fails.
TEST(BuildNeeds, WithoutTheTestStackTheBuildSaysWhatToRun) {
  ScratchDir dir;
  RunResult r = Configure(dir.path(), {"-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("scripts/install-deps.sh --tests"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("-DBUILD_TESTING=OFF"), std::string::npos) << r.err;
}

// The browser tests' Python is the first on PATH that has Selenium, wherever it is: one without
// it (a virtual environment's, say) is passed over.
TEST(BuildNeeds, TheTestsPythonIsFoundOnThePath) {
  if (!HaveTool("python3")) GTEST_SKIP() << "needs python3";
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "without").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((dir / "with").c_str(), 0755), 0);
  std::ofstream(dir / "without/python3") << "#!/bin/sh\nexit 1\n";
  ASSERT_EQ(chmod((dir / "without/python3").c_str(), 0755), 0);
  // The system's Python (with Selenium) under another folder than /usr/bin.
  RunResult has = RunProgram("/usr/bin/env",
                             {"sh", "-c",
                              "for p in $(which -a python3); do $p -c 'import "
                              "selenium' 2>/dev/null && echo $p && exit; done"},
                             "");
  ASSERT_FALSE(has.out.empty()) << "no python3 on PATH imports selenium";
  std::string system_python = has.out.substr(0, has.out.find('\n'));
  ASSERT_EQ(symlink(system_python.c_str(), (dir / "with/python3").c_str()), 0);
  std::string path = dir / "without" + ":" + dir / "with" + ":" + getenv("PATH");
  RunResult r = Configure(dir / "build", {"-DVELMORA_CHECK_BUILDS=OFF"}, path);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  std::string cache = ReadFile(dir / "build/CMakeCache.txt");
  EXPECT_NE(cache.find("VELMORA_TEST_PYTHON:FILEPATH=" + dir / "with/python3\n"), std::string::npos)
      << cache.substr(cache.find("VELMORA_TEST_PYTHON"), 200);
}

// scripts/build-web.sh in a tree without the npm packages says what installs them, and fetches
// nothing: the web tests, which call it, never reach the network.
TEST(BuildNeeds, TheWebBuildNeverFetchesTheNpmPackages) {
  ScratchDir dir;
  ASSERT_EQ(mkdir((dir / "scripts").c_str(), 0755), 0);
  std::ofstream(dir / "scripts/build-web.sh")
      << ReadFile(std::string(VELMORA_SOURCE_DIR) + "/scripts/build-web.sh");
  std::ofstream(dir / "package.json")
      << ReadFile(std::string(VELMORA_SOURCE_DIR) + "/package.json");
  std::ofstream(dir / "package-lock.json")
      << ReadFile(std::string(VELMORA_SOURCE_DIR) + "/package-lock.json");
  // A registry that answers nothing, should it be asked.
  RunResult r = RunProgram("/usr/bin/env",
                           {"npm_config_registry=http://127.0.0.1:9/", "npm_config_fetch_retries=0",
                            "bash", dir / "scripts/build-web.sh", dir / "build"},
                           "");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("run scripts/install-deps.sh --web"), std::string::npos) << r.err;
  struct stat st;
  EXPECT_NE(stat((dir / "node_modules").c_str(), &st), 0);
  EXPECT_NE(stat((dir / "build").c_str(), &st), 0);
}

}  // namespace
