// Launch cost: process start until the first frame has been presented and the process is gone.
//   - the player booting the packed package (its manifest, the launch scripts, one scene with
//     one text) in a 640x960 window, against LOVE 11.4 drawing one text in a 640x960 window
//     and quitting (bench/app/launch-love), both on the same X display (run under xvfb-run:
//     bench/run.sh does); counter "ratio" = player / LOVE;
//   - the same player headless (surfaceless EGL), against the bare interpreter running the
//     package's main script as a floor; counter "headless_over_bare".
// Every process runs to its exit after one presented frame, so both sides include their
// teardown. The runs alternate, so each ratio compares one stretch of the same machine state.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"

extern char** environ;

namespace {

// Seconds from spawn to exit; negative when the program could not run or failed.
double runProcess(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 0, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 0, 0);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1;
}

using benchsupport::onPath;

std::string writableDir() {
  std::string dir = "/tmp/kivo-bench-launch-" + std::to_string(getpid());
  mkdir(dir.c_str(), 0700);
  return dir;
}

std::vector<std::string> player(bool headless) {
  std::vector<std::string> a = {KIVO_PLAYER, "--package", LAUNCH_PACKAGE, "--writable", writableDir(),
                                "--size", "640x960", "--frames", "1"};
  if (headless) a.insert(a.begin() + 1, "--headless");
  return a;
}

void BM_LaunchToFirstFrameVsLove(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("skipped: the comparison with LOVE needs an X display (run it under xvfb-run; bench/run.sh does)");
    return;
  }
  if (!onPath("love")) {
    state.SkipWithError("skipped: 'love' is not installed (Debian package love)");
    return;
  }
  const std::vector<std::string> love = {"love", LAUNCH_LOVE};
  double ours = 0, peer = 0;
  for (auto _ : state) {
    double o = runProcess(player(false));
    double l = runProcess(love);
    if (o < 0 || l < 0) {
      state.SkipWithError(o < 0 ? "the player failed in a window" : "love failed");
      return;
    }
    ours += o;
    peer += l;
    state.SetIterationTime(o);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = 1e3 * ours / n;
  state.counters["love_ms"] = 1e3 * peer / n;
  state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_LaunchToFirstFrameVsLove)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_HeadlessLaunchVsBareInterpreter(benchmark::State& state) {
  const std::vector<std::string> bare = {"lua5.1", "-e", "package.path = '" LAUNCH_SOURCE "/?.lua;' .. package.path",
                                         "-e", "require 'utils.gameLaunching'"};
  double ours = 0, floor = 0;
  for (auto _ : state) {
    double o = runProcess(player(true));
    double b = runProcess(bare);
    if (o < 0 || b < 0) {
      state.SkipWithError(o < 0 ? "the headless player failed" : "lua5.1 failed");
      return;
    }
    ours += o;
    floor += b;
    state.SetIterationTime(o);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_ms"] = 1e3 * ours / n;
  state.counters["bare_ms"] = 1e3 * floor / n;
  state.counters["headless_over_bare"] = ours / floor;
}
BENCHMARK(BM_HeadlessLaunchVsBareInterpreter)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
