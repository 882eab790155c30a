#pragma once
// Shared pieces of the network tests: a Lua state with a "CNetMsg" user type and a recorder
// that script handlers call, a loopback peer the test drives by hand, and deadline waits.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <tolua++.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "engine/script/LuaEngine.h"
#include "net/CNetMsg.h"
#include "net/CNetReceiver.h"

namespace nettest {

using Clock = std::chrono::steady_clock;
constexpr int kWaitMs = 5000;

// What a script handler saw of one message.
struct Seen {
  std::string tag;
  unsigned id;
  unsigned code;
  std::string content;
  bool operator==(const Seen& o) const {
    return tag == o.tag && id == o.id && code == o.code && content == o.content;
  }
};
inline std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{" << s.tag << " id=" << s.id << " code=" << s.code << " " << s.content.size() << "B}";
}

inline std::vector<Seen>& seen() {
  static std::vector<Seen> v;
  return v;
}

inline std::vector<unsigned> seenCodes() {
  std::vector<unsigned> codes;
  for (const Seen& s : seen())
    if (s.code != 0) codes.push_back(s.code);
  return codes;
}

// record(tag, msg): called from script handlers.
inline int luaRecord(lua_State* L) {
  const char* tag = lua_tostring(L, 1);
  CNetMsg* msg = static_cast<CNetMsg*>(tolua_tousertype(L, 2, nullptr));
  Seen s{tag ? tag : "", 0, 0, ""};
  if (msg) {
    s.id = msg->GetMsgID();
    s.code = msg->GetMsgCode();
    if (msg->GetContentData()) s.content.assign(msg->GetContentData(), msg->GetContentLength());
  }
  seen().push_back(s);
  return 0;
}

inline lua_State* luaState() {
  static lua_State* L = [] {
    engine::LuaEngine* eng = engine::LuaEngine::defaultEngine();
    engine::ScriptEngineManager::shared()->setScriptEngine(eng);
    lua_State* s = eng->getLuaState();
    tolua_open(s);
    tolua_usertype(s, "CNetMsg");
    tolua_module(s, nullptr, 0);
    tolua_beginmodule(s, nullptr);
    tolua_cclass(s, "CNetMsg", "CNetMsg", "", nullptr);
    tolua_endmodule(s);
    lua_register(s, "record", luaRecord);
    return s;
  }();
  return L;
}

inline int handlerCount() {
  return engine::ScriptEngineManager::shared()->getScriptEngine()->getHandlerCount();
}

// A handler reference for the function that chunk returns.
inline int makeHandler(const std::string& chunk) {
  lua_State* L = luaState();
  if (luaL_dostring(L, chunk.c_str()) != 0) {
    ADD_FAILURE() << lua_tostring(L, -1);
    lua_settop(L, 0);
    return 0;
  }
  int ref = engine::LuaEngine::registerHandler(L, -1);
  lua_settop(L, 0);
  return ref;
}

inline int recorder(const std::string& tag) {
  return makeHandler("return function(m) record('" + tag + "', m) end");
}

// Drains the dispatcher until pred holds or the deadline passes.
inline bool drainUntil(const std::function<bool()>& pred, int ms = kWaitMs) {
  CNetReceiver* r = CNetReceiver::SharedNetReceiver();
  auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    r->ProcessMsg();
    if (pred()) return true;
    auto now = Clock::now();
    if (now >= deadline) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
    r->WaitForMsg(static_cast<unsigned>(left) + 1);
  }
}

inline bool drainCodes(size_t n, int ms = kWaitMs) {
  return drainUntil([n] { return seenCodes().size() >= n; }, ms);
}

inline std::string be32(uint32_t v) {
  std::string s(4, '\0');
  s[0] = char(v >> 24);
  s[1] = char(v >> 16);
  s[2] = char(v >> 8);
  s[3] = char(v);
  return s;
}

inline std::string frame(uint32_t id, const std::string& content, uint32_t code = 0) {
  return be32(uint32_t(content.size() + 12)) + be32(id) + be32(code) + content;
}

// One accepted connection, driven by the test thread.
class Peer {
 public:
  explicit Peer(int fd = -1) : m_fd(fd) {
    if (m_fd >= 0) {
      int one = 1;
      setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    }
  }
  Peer(Peer&& o) noexcept : m_fd(o.m_fd) { o.m_fd = -1; }
  Peer& operator=(Peer&& o) noexcept {
    std::swap(m_fd, o.m_fd);
    return *this;
  }
  ~Peer() { close(); }
  bool valid() const { return m_fd >= 0; }

  bool send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t w = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (w <= 0) return false;
      done += size_t(w);
    }
    return true;
  }
  // Sends bytes in pieces of the given size.
  bool sendChunked(const std::string& bytes, size_t piece) {
    for (size_t i = 0; i < bytes.size(); i += piece)
      if (!send(bytes.substr(i, piece))) return false;
    return true;
  }
  // Reads exactly n bytes; fewer when the stream ends or the deadline passes.
  std::string recv(size_t n, int ms = kWaitMs) {
    std::string out;
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (out.size() < n) {
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0) break;
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) break;
      char buf[65536];
      ssize_t r = ::recv(m_fd, buf, std::min(sizeof(buf), n - out.size()), 0);
      if (r <= 0) break;
      out.append(buf, size_t(r));
    }
    return out;
  }
  std::string recvFrame(int ms = kWaitMs) {
    std::string head = recv(4, ms);
    if (head.size() < 4) return head;
    uint32_t len = (uint32_t(uint8_t(head[0])) << 24) | (uint32_t(uint8_t(head[1])) << 16) |
                   (uint32_t(uint8_t(head[2])) << 8) | uint32_t(uint8_t(head[3]));
    if (len < 12) return head;
    return head + recv(len - 4, ms);
  }
  // True when the client closed its side before the deadline.
  bool waitClosed(int ms = kWaitMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
      if (left <= 0) return false;
      pollfd p{m_fd, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return false;
      char buf[4096];
      ssize_t r = ::recv(m_fd, buf, sizeof(buf), 0);
      if (r <= 0) return true;
    }
  }
  void close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  // Closes with a reset instead of an orderly end of stream.
  void reset() {
    linger lg{1, 0};
    setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
    close();
  }

 private:
  int m_fd;
};

// A listening socket on 127.0.0.1 with an ephemeral port.
class Listener {
 public:
  Listener() {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(m_fd, 8);
    socklen_t len = sizeof(a);
    getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
  }
  ~Listener() { close(); }
  unsigned port() const { return m_port; }
  Peer accept(int ms = kWaitMs) {
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return Peer();
    return Peer(::accept(m_fd, nullptr, nullptr));
  }
  // True when no connection is waiting right now (nothing pending in the backlog).
  bool nothingPending() {
    pollfd p{m_fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }
  void close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }

 private:
  int m_fd = -1;
  unsigned m_port = 0;
};

// A port on 127.0.0.1 where nothing listens.
inline unsigned closedPort() {
  Listener l;
  unsigned p = l.port();
  return p;  // closed when l goes
}

// Captures log lines (from any thread) while alive.
class LogCapture {
 public:
  LogCapture() {
    {
      std::lock_guard<std::mutex> g(mutex());
      lines().clear();
    }
    engine::setLogHook(&LogCapture::hook);
  }
  ~LogCapture() { engine::setLogHook(nullptr); }
  // True when some captured line starts with prefix.
  bool has(const std::string& prefix) {
    std::lock_guard<std::mutex> g(mutex());
    for (const std::string& l : lines())
      if (l.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }
  size_t count(const std::string& prefix) {
    std::lock_guard<std::mutex> g(mutex());
    size_t n = 0;
    for (const std::string& l : lines()) n += l.compare(0, prefix.size(), prefix) == 0;
    return n;
  }

 private:
  static void hook(const char* line) {
    std::lock_guard<std::mutex> g(mutex());
    lines().push_back(line);
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> v;
    return v;
  }
};

// Every test starts from an empty dispatcher with recorders on the error routes and the hook.
class ReceiverFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    luaState();
    r = CNetReceiver::SharedNetReceiver();
    r->Reset();
    r->SetMsgErrorDefaultFuncPtr(NetMsgFunc(nullptr));  // Reset keeps a native default
    r->SetCheckRecv(true);
    r->SetMaxQueuedBytes(CNetReceiver::kDefaultMaxQueuedBytes);
    seen().clear();
    baseHandlers = handlerCount();
  }
  void TearDown() override {
    r->Reset();
    EXPECT_EQ(lua_gettop(luaState()), 0);
  }
  void recordErrors() { r->SetMsgErrorDefaultFuncPtr(recorder("err")); }
  void recordHook() { r->SetMsgHook(recorder("hook")); }

  CNetReceiver* r = nullptr;
  int baseHandlers = 0;
};

}  // namespace nettest
