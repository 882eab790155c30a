// Launch cost: the player booting a package through the native initialisation up to the
// first line of "main", against a bare interpreter requiring the same file. Both run as
// fresh processes in the same benchmark run; the figure is their ratio.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

const std::string& packageDir() {
  static std::string dir;
  if (!dir.empty()) return dir;
  dir = "/tmp/kivo-bench-launch-" + std::to_string(getpid());
  std::system(("mkdir -p " + dir + "/utils").c_str());
  std::ofstream(dir + "/utils/gameLaunching.lua") << "launching = true\n";
  std::ofstream(dir + "/main.lua") << "os.exit(0)\n";  // the first line of main ends the run
  return dir;
}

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
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LaunchToMainVsBareInterpreter(benchmark::State& state) {
  const std::string dir = packageDir();
  const std::vector<std::string> player = {KIVO_PLAYER, "--headless", "--package", dir,
                                           "--writable", dir + "-writable", "--frames", "1"};
  const std::vector<std::string> bare = {"lua5.1", "-e", "package.path = '" + dir + "/?.lua;' .. package.path",
                                         "-e", "require 'main'"};
  double launch = 0, baseline = 0;
  for (auto _ : state) {
    double l = runProcess(player);
    double b = runProcess(bare);
    if (l < 0 || b < 0) {
      state.SkipWithError("could not start the processes");
      return;
    }
    launch += l;
    baseline += b;
    state.SetIterationTime(l);
  }
  state.counters["launch_over_bare"] = launch / baseline;
}
BENCHMARK(BM_LaunchToMainVsBareInterpreter)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
