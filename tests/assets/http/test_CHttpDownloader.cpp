// The downloader against a real HTTP server on the loopback, driven from Lua through its
// real script binding, with results delivered by the engine's frames.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HttpTestServer.h"
#include "assets/CHttpDownloader.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Scheduler.h"
#include "engine/script/LuaEngine.h"

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

// Declared by hand; it registers the CHttpDownloader class in a Lua state.
int tolua_http_downloader_open(lua_State* L);

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One call of the response handler as Lua saw it. nargs tells which form was used, and length
// stays -1 when there was no numeric fourth argument.
struct Response {
  int nargs = 0;
  int id = 0;
  int code = 0;
  std::string text;  // the error text (3 arguments) or the data (4 arguments)
  double length = -1;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string patternBytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = HttpTestServer::pattern(i);
  return s;
}

// Makes a Lua string literal by escaping quotes and backslashes: a"b becomes "a\"b". Line breaks
// are not escaped, so the text must not contain any.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

class HttpDownloaderTest : public ::testing::Test {
 protected:
  // The engine and its Lua state serve the whole suite, so the binding is opened once. State that
  // belongs to one test is made in SetUp.
  static void SetUpTestSuite() {
    engine::LuaEngine* lua = engine::LuaEngine::defaultEngine();
    engine::ScriptEngineManager::shared()->setScriptEngine(lua);
    tolua_http_downloader_open(lua->getLuaState());
  }

  void SetUp() override {
    L = engine::ScriptEngineManager::shared()->getScriptEngine()->getLuaState();
    char tmpl[] = "/tmp/kivo-http-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_strRoot = tmpl;
    m_strWritable = m_strRoot + "/w/";
    fs::create_directories(m_strWritable);
    engine::FileUtils::getInstance()->setWritablePath(m_strWritable);
    // Taken before the two handlers are registered, so that TearDown can check that the purge gave
    // back each reference.
    m_nHandlersBefore = handlerCount();
    // record stores the argument count from select, because the length of a table with nil in it
    // is not reliable. The helpers are Lua globals, so the chunks run by later calls can use them.
    lua("base = " + quoted(m_kServer.url("")) +
        "\nresponses, progress = {}, {}"
        "\nfunction record(...) responses[#responses + 1] = {n = select('#', ...), ...} end"
        "\nfunction recordProgress(bytes) progress[#progress + 1] = bytes end"
        "\ndl = CHttpDownloader:sharedHttpDownloader()"
        "\ndl:register_callback(record)"
        "\ndl:register_progress_callback(recordProgress)");
  }

  // Runs the same checks after each test: the current downloader is scheduled, and a purge
  // unschedules it and frees its handlers. A test that has already purged gets a new downloader
  // here, so the checks have one to work on.
  void TearDown() override {
    lua("dl = nil");
    CHttpDownloader* last = CHttpDownloader::sharedHttpDownloader();
    EXPECT_TRUE(scheduler()->isScheduled(last, CHttpDownloader::kScheduleKey));
    CHttpDownloader::purgeSharedHttpDownloader();
    EXPECT_FALSE(scheduler()->isScheduled(last, CHttpDownloader::kScheduleKey));
    EXPECT_EQ(handlerCount(), m_nHandlersBefore) << "handler references leaked";
    EXPECT_EQ(lua_gettop(L), 0);
    fs::remove_all(m_strRoot);
  }

  static int handlerCount() {
    return engine::ScriptEngineManager::shared()->getScriptEngine()->getHandlerCount();
  }

  void lua(const std::string& code) {
    // Loading and running each leave one message on the stack when they fail, so a single pop
    // balances both cases.
    if (luaL_loadstring(L, code.c_str()) || lua_pcall(L, 0, 0, 0)) {
      ADD_FAILURE() << lua_tostring(L, -1) << "\nin: " << code;
      lua_pop(L, 1);
    }
  }

  static engine::Scheduler* scheduler() { return engine::Director::getInstance()->getScheduler(); }

  // One frame of the engine: the downloader's step runs only because it is scheduled.
  void frame() {
    engine::Director::getInstance()->mainLoop(1.0f / 60);
    ++m_nFrames;
  }

  // Runs at least one frame before it looks at the condition, since results reach Lua only inside
  // a frame. The short sleep leaves time to the worker and the server threads; on time-out the
  // caller gets false and decides.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::seconds timeout = 20s) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      frame();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
  }

  bool pumpUntilResponses(size_t n) {
    // Accepts more than n as well, so a test that must rule out extra answers checks the exact
    // size itself.
    return pumpUntil([&] { return responses().size() >= n; });
  }

  std::vector<Response> responses() {
    std::vector<Response> out;
    lua_getglobal(L, "responses");
    for (int i = 1;; ++i) {
      lua_rawgeti(L, -1, i);
      if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        break;
      }
      Response r;
      // Each value read stays on the stack, so the entry sinks by one each time and is addressed
      // as -1, -2, -3, -4 and -5. The pop of 6 removes n, the four arguments and the entry.
      lua_getfield(L, -1, "n");
      r.nargs = static_cast<int>(lua_tointeger(L, -1));
      lua_rawgeti(L, -2, 1);
      r.id = static_cast<int>(lua_tointeger(L, -1));
      lua_rawgeti(L, -3, 2);
      r.code = static_cast<int>(lua_tointeger(L, -1));
      lua_rawgeti(L, -4, 3);
      size_t len = 0;
      // The length comes from Lua and not from a terminator, so zero bytes inside a body survive.
      const char* s = lua_tolstring(L, -1, &len);
      if (s) r.text.assign(s, len);
      lua_rawgeti(L, -5, 4);
      if (lua_isnumber(L, -1)) r.length = lua_tonumber(L, -1);
      lua_pop(L, 6);
      out.push_back(r);
    }
    lua_pop(L, 1);
    return out;
  }

  std::vector<double> progress() {
    std::vector<double> out;
    lua_getglobal(L, "progress");
    for (int i = 1;; ++i) {
      lua_rawgeti(L, -1, i);
      if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        break;
      }
      out.push_back(lua_tonumber(L, -1));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return out;
  }

  lua_State* L = nullptr;
  // A member, so each test has its own server with its own port and counters. It is destroyed
  // after TearDown, when the downloader has been purged.
  HttpTestServer m_kServer;
  std::string m_strRoot;
  std::string m_strWritable;
  int m_nHandlersBefore = 0;
  int m_nFrames = 0;
};

// Every kind of request, queued back to back: each answer has the arguments of its kind,
// arrives once, in order, with its own id.
TEST_F(HttpDownloaderTest, EachRequestIsAnsweredOnceInOrderWithItsOwnArguments) {
  enum Kind { kMemory, kFile };
  enum Text { kExact, kNonEmpty };
  struct Case {
    // One request and its expected answer. An empty onDisk means that the target file must not
    // exist afterwards, which is different from an empty file.
    const char* name;
    Kind kind;
    std::string url;
    std::string path;  // file requests
    int nargs;
    int code;
    Text textRule;
    std::string text;                   // error text or data
    std::optional<std::string> onDisk;  // file left at writable + path
  };
  const std::string refused = "http://127.0.0.1:" + std::to_string(HttpTestServer::closedPort()) + "/";
  const std::string longTarget = "/echo/" + std::string(300, 'u');
  const std::string w = m_strWritable;
  fs::create_directories(w + "sub");
  // Shares the text prefix "/w" with the writable directory, so a check that compared path strings
  // without the separator would let it through.
  fs::create_directories(m_strRoot + "/w2");
  // Contains zero bytes, the first at index 186: 186 * 31 + 7 = 5773 = 23 * 251. A body handled as
  // a C string would end there.
  const std::string binary = patternBytes(1000);
  ASSERT_NE(binary.find('\0'), std::string::npos);

  // Memory requests get four arguments when there is data, even from a broken transfer: /cut/1000
  // hands over the 500 bytes that came. An empty body and the plain failures get three, as file
  // requests do. Code -1 marks a path that was refused or could not be opened, with the path as
  // the script wrote it in the text.
  const std::vector<Case> cases = {
      {"404 into memory", kMemory, "/status/404", "", 3, CURLE_HTTP_RETURNED_ERROR, kNonEmpty, "", {}},
      {"ten bytes", kMemory, "/text/0123456789", "", 4, 0, kExact, "0123456789", {}},
      {"zero bytes inside", kMemory, "/bytes/1000", "", 4, 0, kExact, binary, {}},
      {"empty body", kMemory, "/text/", "", 3, 0, kExact, "", {}},
      {"connection refused", kMemory, refused, "", 3, CURLE_COULDNT_CONNECT, kNonEmpty, "", {}},
      {"closed mid-body", kMemory, "/cut/1000", "", 4, CURLE_PARTIAL_FILE, kExact, std::string(500, 'c'), {}},
      {"URL over 255 bytes", kMemory, longTarget, "", 4, 0, kExact, longTarget, {}},
      {"file", kFile, "/bytes/5000", "a.bin", 3, 0, kExact, "", patternBytes(5000)},
      {"absolute path inside", kFile, "/text/abc", w + "sub/b.bin", 3, 0, kExact, "", std::string("abc")},
      {"dot components", kFile, "/text/dot", "./sub//./c.bin", 3, 0, kExact, "", std::string("dot")},
      {"missing directory", kFile, "/text/abc", "missing/c.bin", 3, -1, kExact,
       "open file failed missing/c.bin", {}},
      {"missing directory absolute", kFile, "/text/abc", w + "nodir/x", 3, -1, kExact,
       "open file failed " + w + "nodir/x", {}},
      {"404 into file", kFile, "/status/404", "d.bin", 3, CURLE_HTTP_RETURNED_ERROR, kNonEmpty, "", {}},
      {"closed mid-body into file", kFile, "/cut/1000", "e.bin", 3, CURLE_PARTIAL_FILE, kNonEmpty, "", {}},
      {"parent", kFile, "/text/x", "../escape.bin", 3, -1, kExact, "open file failed ../escape.bin", {}},
      {"parent after a directory", kFile, "/text/x", "sub/../../escape.bin", 3, -1, kExact,
       "open file failed sub/../../escape.bin", {}},
      {"absolute outside", kFile, "/text/x", m_strRoot + "/escape.bin", 3, -1, kExact,
       "open file failed " + m_strRoot + "/escape.bin", {}},
      {"absolute sibling with the same prefix", kFile, "/text/x", m_strRoot + "/w2/escape.bin", 3, -1, kExact,
       "open file failed " + m_strRoot + "/w2/escape.bin", {}},
      {"empty path", kFile, "/text/x", "", 3, -1, kExact, "open file failed ", {}},
  };

  std::string requests;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // rfind with position 0 tests only the start of the string. Full URLs are used as they are,
    // and the others are joined to the server's address inside Lua.
    std::string url = c.url.rfind("http", 0) == 0 ? quoted(c.url) : "base .. " + quoted(c.url);
    if (c.kind == kMemory) {
      requests += "dl:getContent(" + url + ", " + std::to_string(i + 1) + ")\n";
    } else {
      requests += "dl:saveToFile(" + url + ", " + quoted(c.path) + ", " + std::to_string(i + 1) + ")\n";
    }
  }
  // One chunk queues all the requests before any frame runs, so the order of the answers is the
  // order of the queue and not the pace of the test.
  lua(requests);
  ASSERT_TRUE(pumpUntilResponses(cases.size()));
  // A few more frames give a second answer to the same request the chance to show up, which the
  // exact size check would then catch.
  for (int i = 0; i < 5; ++i) frame();

  std::vector<Response> got = responses();
  ASSERT_EQ(got.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Response& r = got[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.id, static_cast<int>(i + 1));
    EXPECT_EQ(r.nargs, c.nargs);
    EXPECT_EQ(r.code, c.code);
    if (c.textRule == kExact) {
      EXPECT_EQ(r.text, c.text);
    } else {
      EXPECT_FALSE(r.text.empty());
    }
    if (c.nargs == 4) {
      EXPECT_EQ(r.length, static_cast<double>(r.text.size()));
    }
    // The row with an empty path is left out, since its full path would be the writable directory
    // itself, which does exist.
    if (c.kind == kFile && !c.path.empty()) {
      std::string full = c.path[0] == '/' ? c.path : w + c.path;
      if (c.onDisk) {
        EXPECT_EQ(readFile(full), *c.onDisk);
      } else {
        EXPECT_FALSE(fs::exists(full));  // a failed download leaves no stub behind
      }
    }
  }
  // The first two are the places the refused paths point to. The third would appear if the parent
  // components were dropped and the file saved inside after all.
  EXPECT_FALSE(fs::exists(m_strRoot + "/escape.bin"));
  EXPECT_FALSE(fs::exists(m_strRoot + "/w2/escape.bin"));
  EXPECT_FALSE(fs::exists(w + "escape.bin"));
  EXPECT_TRUE(progress().size() <= static_cast<size_t>(m_nFrames));
}

// A download that fails keeps the file it was to replace whole, and leaves no temporary
// file beside it; one that succeeds replaces it.
TEST_F(HttpDownloaderTest, AFailedDownloadKeepsTheOldFile) {
  // With a floor of 1 byte per second over 1 second, the stalled row ends quickly and not after
  // the normal limits.
  CHttpDownloader::setTransferLimits(CHttpDownloader::kConnectTimeoutMs, 1, 1);
  struct Case {
    const char* name;
    std::string url;
    int code;
    std::string after;
  };
  const std::string good = "the good copy";
  const std::vector<Case> cases = {
      {"404", "/status/404", CURLE_HTTP_RETURNED_ERROR, good},
      {"cut off", "/cut/1000", CURLE_PARTIAL_FILE, good},
      {"stalled", "/stall/1000", CURLE_OPERATION_TIMEDOUT, good},
      {"refused", "http://127.0.0.1:" + std::to_string(HttpTestServer::closedPort()) + "/", CURLE_COULDNT_CONNECT,
       good},
      {"success", "/text/fresh", 0, "fresh"},
  };
  std::string requests;
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string name = "keep" + std::to_string(i) + ".bin";
    // Each row has an old file of its own, so one row's result cannot hide another's.
    std::ofstream(m_strWritable + name, std::ios::binary) << good;
    std::string url = cases[i].url.rfind("http", 0) == 0 ? quoted(cases[i].url) : "base .. " + quoted(cases[i].url);
    requests += "dl:saveToFile(" + url + ", '" + name + "', " + std::to_string(i + 1) + ")\n";
  }
  lua(requests);
  // The outcome is kept and asserted only after the limits are restored. A failing ASSERT leaves
  // the test at once, and the limits are static, so they would stay in force for the tests that
  // follow.
  bool answered = pumpUntilResponses(cases.size());
  CHttpDownloader::setTransferLimits(CHttpDownloader::kConnectTimeoutMs, CHttpDownloader::kLowSpeedBytes,
                                     CHttpDownloader::kLowSpeedSeconds);
  ASSERT_TRUE(answered);
  std::vector<Response> got = responses();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(got[i].id, int(i + 1));
    EXPECT_EQ(got[i].code, cases[i].code);
    EXPECT_EQ(readFile(m_strWritable + "keep" + std::to_string(i) + ".bin"), cases[i].after);
  }
  size_t files = 0;
  // A leftover temporary file shows up either by its extension or by the count, which must equal
  // the number of rows.
  for (const auto& entry : fs::directory_iterator(m_strWritable)) {
    EXPECT_EQ(entry.path().extension(), ".bin") << entry.path();
    ++files;
  }
  EXPECT_EQ(files, cases.size());
}

// A symbolic link inside the writable directory does not let a download land outside it,
// whether the link is a directory on the way or the target itself.
TEST_F(HttpDownloaderTest, LinksCannotTakeADownloadOutsideTheWritableDirectory) {
  // Outside the writable directory but under the test's root, so TearDown removes it too.
  const std::string outside = m_strRoot + "/outside";
  fs::create_directories(outside);
  std::ofstream(outside + "/victim.bin") << "untouched";
  fs::create_directory_symlink(outside, m_strWritable + "out");
  fs::create_directories(m_strWritable + "in");
  // The counterpart that must work: a link whose target lies inside, so refusing each path with a
  // link in it would fail request 4.
  fs::create_directory_symlink(m_strWritable + "in", m_strWritable + "alias");
  fs::create_symlink(outside + "/victim.bin", m_strWritable + "victim.bin");
  // Requests 1 to 3 go through a directory link that leads outside, by a new name, an existing
  // name and an absolute path. Request 5 names a file link directly.
  lua("dl:saveToFile(base .. '/text/x', 'out/x.bin', 1)\n"
      "dl:saveToFile(base .. '/text/x', 'out/victim.bin', 2)\n"
      "dl:saveToFile(base .. '/text/x', " + quoted(m_strWritable + "out/y.bin") + ", 3)\n"
      "dl:saveToFile(base .. '/text/inside', 'alias/ok.bin', 4)\n"
      "dl:saveToFile(base .. '/text/replaced', 'victim.bin', 5)");
  ASSERT_TRUE(pumpUntilResponses(5));
  std::vector<Response> got = responses();
  EXPECT_EQ(got[0].code, -1);
  EXPECT_EQ(got[0].text, "open file failed out/x.bin");
  EXPECT_EQ(got[1].code, -1);
  EXPECT_EQ(got[2].code, -1);
  EXPECT_EQ(got[2].text, "open file failed " + m_strWritable + "out/y.bin");
  EXPECT_EQ(got[3].code, 0);  // a link that stays inside is fine
  EXPECT_EQ(readFile(m_strWritable + "in/ok.bin"), "inside");
  EXPECT_EQ(got[4].code, 0);  // the link is replaced by the file, not followed
  EXPECT_FALSE(fs::is_symlink(m_strWritable + "victim.bin"));
  EXPECT_EQ(readFile(m_strWritable + "victim.bin"), "replaced");
  // Covers two ways to reach this file: request 2 through the directory link and request 5 through
  // the link to the file itself.
  EXPECT_EQ(readFile(outside + "/victim.bin"), "untouched");
  // The victim must be the one entry there, so a stray x.bin, y.bin or temporary file would be
  // noticed.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
}

// A server that stalls after its headers, or one that never completes the connect, ends
// its transfer with libcurl's time-out; the requests queued behind it still run.
TEST_F(HttpDownloaderTest, StalledTransfersTimeOutAndTheQueueMovesOn) {
  // A listener whose backlog is full: further connects get no answer at all.
  int full = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(full, 0), 0);
  socklen_t len = sizeof(addr);
  // Reads back the port the system chose; the fillers and the URL below both need it.
  getsockname(full, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    // Non-blocking, because a connect that gets no answer would otherwise hang this thread. The
    // fillers stay open until the answers are in, to keep the backlog full.
    int c = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    fillers.push_back(c);
  }
  const std::string silent = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

  // The first limit, 500 ms, ends the connect that gets no answer; the other two end the stalled
  // bodies after about a second.
  CHttpDownloader::setTransferLimits(500, 1, 1);
  // Half of 1 is 0 in integer division, so /stall/1 sends its header and no body at all. That is
  // why even the memory request is answered with three arguments.
  lua("dl:getContent(base .. '/stall/1', 1)\n"
      "dl:saveToFile(base .. '/stall/1', 'stalled.bin', 2)\n"
      "dl:getContent(" + quoted(silent) + ", 3)\n"
      "dl:getContent(base .. '/text/next', 4)");
  bool answered = pumpUntilResponses(4);
  CHttpDownloader::setTransferLimits(CHttpDownloader::kConnectTimeoutMs, CHttpDownloader::kLowSpeedBytes,
                                     CHttpDownloader::kLowSpeedSeconds);
  for (int c : fillers) close(c);
  close(full);
  ASSERT_TRUE(answered);
  std::vector<Response> got = responses();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(got[i].id, i + 1);
    EXPECT_EQ(got[i].code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(got[i].nargs, 3);
    EXPECT_FALSE(got[i].text.empty());
  }
  EXPECT_FALSE(fs::exists(m_strWritable + "stalled.bin"));
  EXPECT_EQ(got[3].text, "next");
}

// Bytes written to files are reported in several frames, at most once a frame, and add up
// to what was written; downloads into memory add nothing.
TEST_F(HttpDownloaderTest, ProgressAddsUpToTheBytesWrittenToFiles) {
  // 1048576 bytes in pieces of 16384 make 64 pieces with a pause after each, so the transfer lasts
  // long enough to spread over several frames.
  const size_t size = 1024 * 1024;
  lua("dl:getContent(base .. '/bytes/300000', 1)\n"
      "dl:saveToFile(base .. '/trickle/" + std::to_string(size) + "', 'big.bin', 2)");
  ASSERT_TRUE(pumpUntilResponses(2));
  // One more frame picks up progress that had not been delivered when the answer arrived.
  frame();
  std::vector<Response> got = responses();
  EXPECT_EQ(got[0].length, 300000);
  EXPECT_EQ(got[1].code, 0);
  std::vector<double> steps = progress();
  double sum = 0;
  for (double s : steps) {
    EXPECT_GT(s, 0);
    sum += s;
  }
  // Exact equality works because doubles hold whole numbers of this size exactly. The 300000 bytes
  // of the memory request would make the sum too large if they were counted.
  EXPECT_EQ(sum, static_cast<double>(size));
  EXPECT_GT(steps.size(), 1u);
  EXPECT_LE(steps.size(), static_cast<size_t>(m_nFrames));
  EXPECT_EQ(readFile(m_strWritable + "big.bin"), patternBytes(size));
}

// A body over the in-memory cap fails with libcurl's write error and hands over no bytes.
TEST_F(HttpDownloaderTest, ContentOverTheCapFailsWithoutData) {
  // One byte over the cap is the smallest body that must fail, so this also pins the limit itself.
  lua("dl:getContent(base .. '/zeros/" + std::to_string(CHttpDownloader::kMaxContentSize + 1) + "', 7)");
  ASSERT_TRUE(pumpUntilResponses(1));
  Response r = responses()[0];
  EXPECT_EQ(r.id, 7);
  EXPECT_EQ(r.nargs, 3);
  EXPECT_EQ(r.code, CURLE_WRITE_ERROR);
  EXPECT_FALSE(r.text.empty());
}

// Handlers run inside the step and may queue requests and replace themselves.
TEST_F(HttpDownloaderTest, HandlerMayQueueRequestsAndReplaceItself) {
  // The answer to 1 queues 2, and the answer to 2 replaces the handler while it is still running.
  // Its next line must still work, or request 3 would not be queued.
  lua("dl:register_callback(function(id, ...)\n"
      "  record(id, ...)\n"
      "  if id == 1 then dl:getContent(base .. '/text/second', 2) end\n"
      "  if id == 2 then\n"
      "    dl:register_callback(function(...) record(...) end)\n"
      "    dl:saveToFile(base .. '/text/third', 'third.txt', 3)\n"
      "  end\n"
      "end)\n"
      "dl:getContent(base .. '/text/first', 1)");
  ASSERT_TRUE(pumpUntilResponses(3));
  std::vector<Response> got = responses();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, "first");
  EXPECT_EQ(got[1].text, "second");
  EXPECT_EQ(got[2].id, 3);
  EXPECT_EQ(got[2].code, 0);
  EXPECT_EQ(readFile(m_strWritable + "third.txt"), "third");
}

// A purge from inside either handler waits for the step to end; a downloader made in the same
// handler is the next singleton and works, and the old object's proxy is dead.
TEST_F(HttpDownloaderTest, PurgeFromAHandlerTakesEffectAfterTheStep) {
  // Shared by both rows and placed inside a handler. The new downloader gets plain record as its
  // handler, so its answer does not run the replacing code again.
  const char* replace =
      "CHttpDownloader:purgeSharedHttpDownloader()\n"
      "local fresh = CHttpDownloader:sharedHttpDownloader()\n"
      "fresh:register_callback(record)\n"
      "fresh:getContent(base .. '/text/fresh', 2)\n";
  struct Case {
    const char* name;
    std::string setup;
  };
  // The progress row needs the purged flag: a later report to the same handler would otherwise
  // purge the fresh downloader too.
  const Case cases[] = {
      {"from the response handler",
       std::string("old:register_callback(function(id, ...)\n"
                   "  record(id, ...)\n") + replace + "end)\n"
           "old:getContent(base .. '/text/old', 1)"},
      // The old answer may come in the step of the purge or not at all: only the order is fixed.
      {"from the progress handler",
       std::string("purged = false\n"
                   "old:register_progress_callback(function(bytes)\n"
                   "  recordProgress(bytes)\n"
                   "  if purged then return end\n"
                   "  purged = true\n") + replace + "end)\n"
           "old:saveToFile(base .. '/text/old', 'old.txt', 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the second round, old is the downloader that the first round's handler made, so that one
    // is shown to survive a further purge from a handler.
    lua("responses, progress = {}, {}\n"
        "old = CHttpDownloader:sharedHttpDownloader()\n"
        "old:register_callback(record)\n" + c.setup);
    ASSERT_TRUE(pumpUntil([&] {
      std::vector<Response> got = responses();
      return !got.empty() && got.back().id == 2;
    }));
    // Leaves time for a late answer from the purged downloader, which would then come after id 2
    // and fail the check on the last entry.
    for (int i = 0; i < 3; ++i) frame();
    std::vector<Response> got = responses();
    ASSERT_LE(got.size(), 2u);
    EXPECT_EQ(got.back().text, "fresh");
    if (got.size() == 2) {
      EXPECT_EQ(got[0].id, 1);
      EXPECT_EQ(got[0].code, 0);
    }
    // The method can still be looked up on the dead proxy; it is the call that must fail on self.
    // A failed assert reaches the test through lua, which reports it.
    lua("local ok, err = pcall(old.getContent, old, base, 9)\n"
        "assert(not ok and err:find(\"invalid 'self'\"), tostring(err))\n"
        "old = nil");
  }
}

// A handler that raises is reported and the step goes on: later answers and the progress of
// the same step still arrive, and the script stack is left empty.
TEST_F(HttpDownloaderTest, RaisingHandlersDoNotStopTheStep) {
  // Both handlers record before they raise, so the test can count calls that ended in an error.
  lua("dl:register_callback(function(id, ...) record(id, ...) error('response ' .. id) end)\n"
      "dl:register_progress_callback(function(bytes) recordProgress(bytes) error('progress') end)\n"
      "dl:saveToFile(base .. '/bytes/3000', 'p.bin', 1)\n"
      "dl:getContent(base .. '/text/two', 2)\n"
      "dl:getContent(base .. '/text/three', 3)");
  ASSERT_TRUE(pumpUntilResponses(3));
  frame();
  std::vector<Response> got = responses();
  ASSERT_EQ(got.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i].id, i + 1);
  EXPECT_EQ(got[2].text, "three");
  double sum = 0;
  for (double s : progress()) sum += s;
  // Reports may be split over frames, so the sum is checked and not their number. A report lost to
  // an error would leave it below 3000.
  EXPECT_EQ(sum, 3000);
  EXPECT_EQ(lua_gettop(L), 0);
}

// Purges while transfers run, stalled or flowing, with more requests queued behind: the
// purge returns, nothing of the old downloader reaches the scripts, no half file stays, and
// a new downloader works.
TEST_F(HttpDownloaderTest, PurgeDuringATransferThenANewDownloaderWorks) {
  struct Case {
    const char* name;
    std::string request;
    std::string partialFile;
    double writtenFirst;  // bytes the worker has written before the purge
  };
  // The stall row can wait for exactly 100000 bytes, half of what is announced. Memory downloads
  // report no progress, so that row waits for 0. A trickle of 100000000 bytes needs 6104 pieces 2
  // ms apart, over 12 seconds, so it is still flowing at the purge.
  const std::vector<Case> cases = {
      {"stalled into file", "dl:saveToFile(base .. '/stall/200000', 'part.bin', 1)", "part.bin", 100000},
      {"flowing into memory", "dl:getContent(base .. '/trickle/100000000', 1)", "", 0},
      {"flowing into file", "dl:saveToFile(base .. '/trickle/100000000', 'flow.bin', 1)", "flow.bin", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // progress is reset for each row because the wait below sums it. responses is not, so the
    // check after the loop covers all three purges.
    lua("progress = {}\n"
        "dl = CHttpDownloader:sharedHttpDownloader()\n"
        "dl:register_callback(record)\n"
        "dl:register_progress_callback(recordProgress)\n" +
        c.request +
        "\ndl:getContent(base .. '/text/queued', 2)\n"
        "dl:saveToFile(base .. '/text/queued', 'queued.bin', 3)");
    // Proves that the transfer is under way before the purge; otherwise the row might purge a
    // request that had not left the queue.
    ASSERT_TRUE(m_kServer.waitForStalledBody(20s));
    ASSERT_TRUE(pumpUntil([&] {
      double sum = 0;
      for (double s : progress()) sum += s;
      return sum >= c.writtenFirst;
    }));
    lua("CHttpDownloader:purgeSharedHttpDownloader()");
    EXPECT_EQ(handlerCount(), m_nHandlersBefore);
    if (!c.partialFile.empty()) {
      EXPECT_FALSE(fs::exists(m_strWritable + c.partialFile));
    }
    EXPECT_FALSE(fs::exists(m_strWritable + "queued.bin"));
    // The server counts a connection as ended only when its thread has finished, so this shows
    // that the purge closed the client's side and did not leave the transfer running.
    EXPECT_TRUE(m_kServer.waitForIdle(20s)) << "the aborted transfer's connection stayed open";
  }
  EXPECT_TRUE(responses().empty());

  lua("dl = CHttpDownloader:sharedHttpDownloader()\n"
      "dl:register_callback(record)\n"
      "dl:getContent(base .. '/text/after', 4)");
  ASSERT_TRUE(pumpUntilResponses(1));
  EXPECT_EQ(responses()[0].id, 4);
  EXPECT_EQ(responses()[0].text, "after");
}

// Atomic, because the handler runs on the worker thread while the test thread polls the value.
std::atomic<int> g_signals{0};
void countSignal(int) { ++g_signals; }

// A signal handler running on the worker while it waits for work does not end the worker.
TEST_F(HttpDownloaderTest, SignalWhileIdleDoesNotStopTheWorker) {
  struct sigaction action = {}, previous = {};
  action.sa_handler = countSignal;  // no SA_RESTART: waits return EINTR
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  // Only the worker may take the signal: it is made while this thread still accepts it.
  lua("CHttpDownloader:purgeSharedHttpDownloader()\n"
      "dl = CHttpDownloader:sharedHttpDownloader()\n"
      "dl:register_callback(record)\n"
      "dl:getContent(base .. '/text/before', 1)");
  // A thread takes over the signal mask of the thread that creates it. Blocking SIGUSR1 after the
  // worker was made therefore affects this thread and not the worker, and the server's threads
  // block every signal themselves.
  sigset_t usr1, old;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &old);
  // Once this answer is in, the queue is empty, so the signal finds the worker waiting for work.
  ASSERT_TRUE(pumpUntilResponses(1));

  g_signals = 0;
  // Sent to the process and not to a thread, so the system delivers it to a thread that does not
  // block it.
  kill(getpid(), SIGUSR1);
  ASSERT_TRUE(pumpUntil([] { return g_signals > 0; }));
  lua("dl:getContent(base .. '/text/after', 2)");
  EXPECT_TRUE(pumpUntilResponses(2));

  // The worker goes first, while the counting handler is still installed. Then this thread's mask
  // and the earlier action are put back for the tests that follow.
  CHttpDownloader::purgeSharedHttpDownloader();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace

namespace {

// The process ends while the newest worker is just starting, after many purges: every run
// must exit with status 0, never on a signal.
TEST(HttpDownloaderExit, ExitRightAfterPurgesAndRemakesIsClean) {
  HttpTestServer server;
  // Sends 50 of 100 bytes and then holds the connection, so a worker that gets as far as a
  // transfer is still inside it when the process ends.
  std::string url = server.url("/stall/100");
  // The outcome depends on timing, so the program is run 30 times with 20 purges each. A failing
  // run stops the loop through the fatal checks.
  for (int run = 0; run < 30; ++run) {
    pid_t pid = 0;
    char rounds[] = "20";
    // The argument list takes pointers to mutable characters, hence the array for the count and
    // the address of the string's first character. The null pointer ends the list.
    char* argv[] = {const_cast<char*>(DOWNLOADER_EXIT), rounds, &url[0], nullptr};
    ASSERT_EQ(posix_spawn(&pid, DOWNLOADER_EXIT, nullptr, nullptr, argv, environ), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // WTERMSIG has a meaning only when the process did not exit normally, which is the one case in
    // which this message is printed.
    ASSERT_TRUE(WIFEXITED(status)) << "run " << run << " ended on signal " << WTERMSIG(status);
    ASSERT_EQ(WEXITSTATUS(status), 0) << "run " << run;
  }
}

}  // namespace
