// The player's desktop host (--jvm) run as a child process on a small package: a platform
// login completed with the account given to the player, a URL handed to the desktop opener
// without a shell, quitting from the scripts, and the session never showing in any output.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves the declaration of environ to the program. runPlayer copies it to build the child's
// environment.
extern char** environ;

namespace {

const char* kUser = "player-one";
// The session contains a space and a colon on purpose. Joined to the user as "player-one:s3cr3t
// Session:42", it survives only if the player splits at the first colon.
const char* kSession = "s3cr3t Session:42";

// Named after the running test, so it must be called from inside one. The directory is wiped on
// each call, which gives every pass of a loop a fresh start, and the trailing slash lets callers
// append a file name directly.
std::string testDir() {
  std::string d = std::string(KIVO_BINARY_DIR) + "/platform_player_test/" +
                  testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
  std::system(("rm -rf '" + d + "' && mkdir -p '" + d + "'").c_str());
  return d;
}

// A file that cannot be opened reads as an empty string, so a check that some text is absent
// proves nothing until the file is known to have content.
std::string readFile(const std::string& path) {
  std::ifstream f(path);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Runs the player with args and extra environment entries (NAME=value); its standard output
// and error go to out. Returns the exit status (-1 when it did not exit normally).
int runPlayer(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log,
              std::string& out) {
  std::vector<std::string> argStore = {KIVO_PLAYER};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Login and JVM options set in the developer's own shell must not reach the player, or the
    // test without an account could find one. Entries passed in env are appended afterwards and do
    // get through.
    if (entry.rfind("KIVO_LOGIN=", 0) == 0 || entry.rfind("KIVO_JVM_OPTIONS=", 0) == 0) continue;
    envStore.push_back(entry);
  }
  envStore.insert(envStore.end(), env.begin(), env.end());
  std::vector<char*> argv, envp;
  // The pointers lead into the strings of argStore and envStore, so both lists must be complete
  // before this point: a later insertion could move the strings. Both must also live until
  // posix_spawn has returned.
  for (std::string& a : argStore) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  for (std::string& e : envStore) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The order matters: descriptor 1 is opened on the log first and then duplicated as 2. Both
  // streams thus share one file offset and do not overwrite each other.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  // posix_spawn returns an error number instead of setting errno. On failure there is no child to
  // wait for, and out keeps its former content.
  const int rc = posix_spawn(&pid, KIVO_PLAYER, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  // The log is read only after the child has ended, so it is complete. A child killed by a signal
  // gives -1, which no test here accepts.
  waitpid(pid, &status, 0);
  out = readFile(log);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> playerArgs(const std::string& dir) {
  return {"--headless", "--jvm", "--package", KIVO_PLATFORM_PACKAGE, "--writable", dir + "writable", "--frames", "30"};
}

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

}  // namespace

TEST(PlayerHost, ALoginCompletesAtTheNextFrameWithTheGivenAccountAndNeverShowsTheSession) {
  // loginFromEnvironment also tells the SDK type: the case that takes the account from KIVO_LOGIN
  // passes no --sdk-type and expects type 0, the other expects 18.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool loginFromEnvironment;
  } cases[] = {
      {"command line, device-login SDK", {"--sdk-type", "18", "--login", std::string(kUser) + ":" + kSession}, false},
      {"environment, default SDK", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = testDir();
    std::vector<std::string> args = playerArgs(dir);
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The expected values go to the package's scripts, which can then print that user and session
    // match without printing either.
    std::vector<std::string> env = {std::string("KIVO_EXPECT_USER=") + kUser,
                                    std::string("KIVO_EXPECT_SESSION=") + kSession};
    if (c.loginFromEnvironment) env.push_back(std::string("KIVO_LOGIN=") + kUser + ":" + kSession);
    std::string out;
    ASSERT_EQ(0, runPlayer(args, env, dir + "run.log", out)) << out;

    EXPECT_TRUE(has(out, "[host] desktop device: ")) << out;
    EXPECT_TRUE(has(out, "script: device id present")) << out;
    EXPECT_TRUE(has(out, "script: share 0 |")) << out;  // the base channel, through the whole script API
    const bool deviceLogin = !c.loginFromEnvironment;
    EXPECT_TRUE(has(out, deviceLogin ? "script: sdk type 18" : "script: sdk type 0")) << out;
    const size_t script = out.find("script: login_with_device"), host = out.find("[host] accountLogin");
    // Checked before the comparison below because npos is the largest size_t: with the host's line
    // missing, any script position would count as earlier.
    ASSERT_NE(host, std::string::npos) << out;
    if (deviceLogin) {
      ASSERT_NE(script, std::string::npos) << out;
      EXPECT_LT(script, host);
    } else {
      EXPECT_EQ(script, std::string::npos) << out;
    }
    // Like a phone's account SDK, the desktop answers after the call, on the GL thread.
    EXPECT_TRUE(has(out, "script: login answered within the call: false")) << out;
    EXPECT_TRUE(has(out, "script: login call-back at frame 0: user matches, session matches, third \"\"")) << out;
    EXPECT_TRUE(has(out, "script: quitting")) << out;
    EXPECT_FALSE(has(out, "still running after quitApplication")) << out;

    const std::string debugLog = readFile(dir + "writable/debug.log");
    // Finding this line proves that the log was written and read. Otherwise the absence of the
    // session below would also hold for a missing file.
    EXPECT_TRUE(has(debugLog, "script: quitting"));
    EXPECT_FALSE(has(out, kSession));
    // The first word is searched for on its own too, since output that broke the session at its
    // space or colon would not contain the whole of it.
    EXPECT_FALSE(has(out, "s3cr3t"));
    EXPECT_FALSE(has(debugLog, "s3cr3t"));
  }
}

TEST(PlayerHost, WithoutAnAccountTheLoginDoesNotComplete) {
  const std::string dir = testDir();
  std::string out;
  // No account comes from the arguments or from env, and runPlayer removes an inherited
  // KIVO_LOGIN. The player must still exit with 0, so a login left open is not an error.
  ASSERT_EQ(0, runPlayer(playerArgs(dir), {}, dir + "run.log", out)) << out;
  EXPECT_TRUE(has(out, "[host] no account to log in: start the player with --login USER:SESSION")) << out;
  EXPECT_FALSE(has(out, "login call-back at")) << out;
}

TEST(PlayerHost, AUrlReachesTheOpenerAsOneArgumentNoShellInBetween) {
  const std::string dir = testDir();
  const std::string record = dir + "opened.txt", marker = dir + "shell-ran";
  // A shell would act on the ampersand, the semicolon, the space and both forms of command
  // substitution, and each touch would create the marker file. Passed as one argument, the text
  // arrives unchanged and no marker appears.
  const std::string url = "https://example.org/a?b=1&c=$(touch " + marker + ");d=`touch " + marker + "` x";
  std::string out;
  ASSERT_EQ(0, runPlayer(playerArgs(dir),
                         {"KIVO_JVM_OPTIONS=-Dkivo.urlOpener=" KIVO_TEST_DATA "/record-url.sh", "KIVO_URL_RECORD=" + record,
                          "KIVO_TEST_URL=" + url},
                         dir + "run.log", out))
      << out;
  // The opener runs on its own: wait for what it wrote.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Polls every 20 ms for at most 20 s, because the player's exit does not mean that the opener
  // has finished.
  while (!exists(record) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(exists(record)) << out;
  EXPECT_EQ(readFile(record), url + "\n");
  EXPECT_FALSE(exists(marker));
  EXPECT_TRUE(has(out, "[host] openURL " + url)) << out;
}

TEST(PlayerHost, LoginOptionsAreDocumentedAndChecked) {
  const std::string dir = testDir();
  std::string out;
  EXPECT_EQ(0, runPlayer({"--help"}, {}, dir + "help.log", out));
  for (const char* opt : {"--login USER:SESSION", "--sdk-type N", "KIVO_LOGIN", "KIVO_JVM_OPTIONS"})
    EXPECT_TRUE(has(out, opt)) << opt;
  // Each list must be refused with exit status 2. The last one ends with an option that lacks its
  // value, and the first carries a password that must not be repeated in the error message.
  const std::vector<std::vector<std::string>> bad = {
      {"--package", "builtin", "--login", "user:p4ss"},  // needs --jvm
      {"--package", "builtin", "--jvm", "--login", "no-colon"},
      {"--package", "builtin", "--jvm", "--sdk-type", "-2"},
      {"--package", "builtin", "--jvm", "--sdk-type"},
  };
  for (const auto& args : bad) {
    EXPECT_EQ(2, runPlayer(args, {}, dir + "bad.log", out)) << args.back();
    EXPECT_FALSE(has(out, "p4ss")) << out;
  }
}
