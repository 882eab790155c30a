// The update flow end to end: the player boots a package whose scripts download the newer file
// list and the files it changed from a loopback HTTP server, reload the asset manager and
// require the updated script.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HttpTestServer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct ProgramRun {
  int status = -1;
  bool finished = false;
  std::string output;
};

// Runs a program with its output captured, killing it when the deadline passes.
ProgramRun runProgram(const std::vector<std::string>& args, std::chrono::seconds timeout) {
  ProgramRun run;
  int out[2];
  if (pipe(out) != 0) return run;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  auto deadline = std::chrono::steady_clock::now() + timeout;
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p = {out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t n = read(out[0], buf, sizeof(buf));
    if (n <= 0) {
      run.finished = true;
      break;
    }
    run.output.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  if (!run.finished) kill(pid, SIGKILL);
  waitpid(pid, &run.status, 0);
  return run;
}

// A clean update is taken up by the scripts; a download that does not match the list's content
// hash is refused when read, so the flow stops there.
TEST(UpdateFlow, ScriptsDownloadTheChangedFilesReloadAndRequireTheNewScript) {
  struct Case {
    const char* name;
    bool tamper;  // the server's copy of the added file differs from its hash
    bool succeeds;
    const char* logged;
  };
  const Case cases[] = {
      {"clean update", false, true, "update flow: ok"},
      {"tampered file", true, false, "does not match its content hash"},
  };
  const fs::path server = fs::path(KIVO_UPDATE_DIR) / "server";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer http;
    std::vector<std::string> served;
    for (const auto& entry : fs::recursive_directory_iterator(server)) {
      if (!entry.is_regular_file()) continue;
      std::string rel = fs::relative(entry.path(), server).generic_string();
      std::string bytes = readFile(entry.path());
      if (c.tamper && entry.path().extension() == ".txt") bytes = "tampered\n";
      http.addFile(rel, bytes);
      if (rel != "filelist") served.push_back("/file/" + rel);
    }
    ASSERT_EQ(served.size(), 2u) << "the update holds the changed script and the added file";

    char tmpl[] = "/tmp/kivo-update-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const fs::path writable = tmpl;
    std::ofstream(writable / "server.txt") << http.url("/file");

    ProgramRun run = runProgram({KIVO_PLAYER, "--headless", "--package", std::string(KIVO_UPDATE_DIR) + "/package",
                                 "--writable", writable.string(), "--frames", "100000"},
                                60s);
    ASSERT_TRUE(run.finished) << "the player did not end:\n" << run.output;
    EXPECT_EQ(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0, c.succeeds) << run.output;
    EXPECT_NE(run.output.find(c.logged), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("FAIL") == std::string::npos, c.succeeds) << run.output;

    // The list twice (read, then saved), each changed file once, nothing else.
    std::vector<std::string> targets = http.targets();
    EXPECT_EQ(std::count(targets.begin(), targets.end(), "/file/filelist"), 2);
    for (const std::string& t : served) {
      EXPECT_EQ(std::count(targets.begin(), targets.end(), t), 1) << t;
    }
    EXPECT_EQ(targets.size(), served.size() + 2);
    if (c.succeeds) {
      for (const auto& entry : fs::recursive_directory_iterator(server)) {
        if (!entry.is_regular_file()) continue;
        fs::path rel = fs::relative(entry.path(), server);
        EXPECT_EQ(readFile(writable / rel), readFile(entry.path())) << rel;
      }
    }
    fs::remove_all(writable);
  }
}

}  // namespace
