// Throughput of the network client against plain blocking socket loops in the same run:
//  - receive: 64-byte frames from a loopback server through the receive thread and the
//    dispatcher into a script handler, against a loop that reads, parses and calls the same
//    script function itself;
//  - send: frames queued by a script and written by the send thread, against a script
//    calling a function that builds and writes each frame itself.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <tolua++.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/script/LuaEngine.h"
#include "net/CNetMsg.h"
#include "net/CNetReceiver.h"
#include "net/CNetSender.h"

// Times two paths over loopback TCP against an in-process Server, whose threads answer request
// frames with a prebuilt batch and count sink frames. Both benchmarks open one client connection
// and one raw socket before timing, then run the two paths back to back in every iteration, so a
// change in machine load tends to touch both. Progress is read from running totals, the script's
// "received" and the server's sink count, so each wait aims at the current total plus one batch.
// Client sockets have to close before the Server is destroyed, because its destructor joins the
// connection threads.
TOLUA_API int tolua_netapi_open(lua_State* L);

namespace {

using Clock = std::chrono::steady_clock;
const unsigned kBatch = 5000;
const unsigned kContent = 64;
const unsigned kRequestId = 1;  // asks the server for a batch
const unsigned kSinkId = 2;     // counted by the server

// Goes through unsigned char because plain char may be signed, and a byte of 0x80 or more would
// then sign-extend and spoil the upper bits.
uint32_t be32(const char* p) {
  const unsigned char* u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t(u[0]) << 24) | (uint32_t(u[1]) << 16) | (uint32_t(u[2]) << 8) | uint32_t(u[3]);
}
// The length is given explicitly because the bytes are often zero, which would otherwise end the
// string early.
std::string enc32(uint32_t v) {
  char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  return std::string(b, 4);
}
// The length word counts the whole 12-byte header, itself included: 64 bytes of content give 76,
// which is also how far serve() steps to the next frame.
std::string frame(uint32_t id, const std::string& content) {
  return enc32(uint32_t(content.size() + 12)) + enc32(id) + enc32(0) + content;
}

// Loops because recv may return fewer bytes than asked for. False means an error or a closed peer,
// with the buffer possibly part filled.
bool recvAll(int fd, char* p, size_t n) {
  while (n) {
    ssize_t r = recv(fd, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= size_t(r);
  }
  return true;
}
bool sendAll(int fd, const char* p, size_t n) {
  while (n) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE would
    // by default end the process.
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Loopback server: a request frame gets a batch of small frames back; sink frames are
// counted until the expected number has arrived.
class Server {
 public:
  Server() {
    m_listen = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the kernel picks a free one, and getsockname below reads it
    // back for port().
    bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    listen(m_listen, 8);
    socklen_t len = sizeof(a);
    getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
    m_port = ntohs(a.sin_port);
    for (unsigned i = 0; i < kBatch; ++i) m_batch += frame(100, std::string(kContent, char('a' + i % 26)));
    // Started last: m_batch is complete by now and never changes afterwards, so the connection
    // threads read it without a lock.
    m_accept = std::thread([this] { acceptLoop(); });
  }
  ~Server() {
    // Shutting the socket down wakes the blocked accept, which fails and ends acceptLoop. That
    // thread is joined first because it alone appends to m_conns; after that the list is stable to
    // walk. Each serve thread ends when its peer closes or its socket fails.
    shutdown(m_listen, SHUT_RDWR);
    close(m_listen);
    m_accept.join();
    for (auto& t : m_conns) t.join();
  }
  unsigned port() const { return m_port; }
  // Call this before sending the batch. Frames counted earlier would already be in m_sinkCount,
  // and the target would then lie beyond what will ever arrive.
  void expectSink(unsigned n) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_sinkTarget = m_sinkCount + n;
  }
  void waitSink() {
    std::unique_lock<std::mutex> g(m_mutex);
    // The predicate is tested under the lock before sleeping, so a batch that has fully arrived
    // already returns at once.
    m_cond.wait(g, [&] { return m_sinkCount >= m_sinkTarget; });
  }

 private:
  void acceptLoop() {
    for (;;) {
      int fd = accept(m_listen, nullptr, nullptr);
      if (fd < 0) return;
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
      m_conns.emplace_back([this, fd] { serve(fd); });
    }
  }
  void serve(int fd) {
    std::vector<char> buf(1 << 16);
    std::string pending;
    for (;;) {
      ssize_t r = recv(fd, buf.data(), buf.size(), 0);
      if (r <= 0) break;
      pending.append(buf.data(), size_t(r));
      size_t pos = 0;
      unsigned sunk = 0;
      // TCP keeps no frame boundaries, so one read can end inside a frame. A full 65536-byte read
      // of 76-byte frames holds 862 of them and 24 bytes of the next, which stay in pending until
      // more data comes.
      while (pending.size() - pos >= 12) {
        uint32_t len = be32(pending.data() + pos);
        if (len < 12 || pending.size() - pos < len) break;
        uint32_t id = be32(pending.data() + pos + 4);
        pos += len;
        if (id == kRequestId) sendAll(fd, m_batch.data(), m_batch.size());
        else if (id == kSinkId) ++sunk;
      }
      pending.erase(0, pos);
      // Sink frames are tallied locally and added once per read, so the lock is not taken for
      // every frame.
      if (sunk) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_sinkCount += sunk;
        if (m_sinkCount >= m_sinkTarget) m_cond.notify_all();
      }
    }
    close(fd);
  }

  int m_listen;
  unsigned m_port;
  std::string m_batch;
  std::thread m_accept;
  std::vector<std::thread> m_conns;
  std::mutex m_mutex;
  std::condition_variable m_cond;
  unsigned long m_sinkCount = 0;
  unsigned long m_sinkTarget = 0;
};

// One Lua state serves both benchmarks, so script globals such as "received" persist between runs.
lua_State* script() {
  static lua_State* L = [] {
    engine::LuaEngine* eng = engine::LuaEngine::defaultEngine();
    engine::ScriptEngineManager::shared()->setScriptEngine(eng);
    lua_State* s = eng->getLuaState();
    tolua_netapi_open(s);
    return s;
  }();
  return L;
}

// The script handler both paths call: reads what a real handler reads. Each call gives a new
// reference to the same function.
int handlerRef() {
  lua_State* L = script();
  lua_getglobal(L, "handler");
  if (lua_isnil(L, -1)) {
    lua_pop(L, 1);
    luaL_dostring(L,
                  "received = 0 bytes = 0\n"
                  "handler = function(m) received = received + 1 bytes = bytes + m:GetContentLength() end");
    lua_getglobal(L, "handler");
  }
  int r = engine::LuaEngine::registerHandler(L, -1);
  // Clears the whole stack, so call this only when nothing on it is still needed.
  lua_settop(L, 0);
  return r;
}

long received() {
  lua_State* L = script();
  lua_getglobal(L, "received");
  long n = long(lua_tonumber(L, -1));
  lua_pop(L, 1);
  return n;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int connectRaw(unsigned port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  return fd;
}

void BM_ReceiveIntoScriptHandler(benchmark::State& state) {
  Server server;
  int ref = handlerRef();
  CNetReceiver* r = CNetReceiver::SharedNetReceiver();
  r->Reset();
  CNetSender sender;
  sender.Connect("127.0.0.1", server.port());
  // Connecting is kept out of the timing: the dispatcher is pumped here until the sender reports a
  // valid socket.
  while (!sender.SocketValid()) {
    r->WaitForMsg(100);
    r->ProcessMsg();
  }
  // The receiver gets its own reference; ref stays with the baseline, which removes it at the end.
  r->RegisterMsgProcessFuncPtr(100, handlerRef(), false);

  int raw = connectRaw(server.port());
  std::string request = frame(kRequestId, "");
  std::vector<char> buf(10240);
  engine::LuaStack* stack = engine::ScriptEngineManager::shared()->getScriptEngine()->getLuaStack();
  double clientTime = 0, baseTime = 0;
  long frames = 0;

  for (auto _ : state) {
    // Baseline: one thread reads each frame, parses it and calls the handler directly.
    auto t0 = Clock::now();
    sendAll(raw, request.data(), request.size());
    for (unsigned i = 0; i < kBatch; ++i) {
      // Reads the length word first, then the rest: 4 bytes and 72 more for these frames. Parse
      // gets the whole frame, length word included.
      recvAll(raw, buf.data(), 4);
      uint32_t len = be32(buf.data());
      recvAll(raw, buf.data() + 4, len - 4);
      CNetMsg* m = CNetMsg::Parse(buf.data(), len);
      stack->pushObject(m, "CNetMsg");
      stack->executeFunctionByHandler(ref, 1);
      // The script only borrows the message, so it is freed here, after the handler has returned.
      delete m;
    }
    auto t1 = Clock::now();
    // The client: receive thread, queue and dispatcher.
    long target = received() + kBatch;
    sender.NewNetMsgAndSend(kRequestId, nullptr, 0);
    // The target was taken after the baseline, whose calls raise the same counter. Starting from
    // 0, the baseline leaves 5000 and the client must reach 10000.
    while (received() < target) {
      r->WaitForMsg(1000);
      r->ProcessMsg();
    }
    auto t2 = Clock::now();
    baseTime += seconds(t1 - t0);
    clientTime += seconds(t2 - t1);
    frames += kBatch;
  }
  close(raw);
  r->Reset();
  engine::ScriptEngineManager::shared()->getScriptEngine()->removeScriptHandler(ref);
  state.counters["client_frames_per_s"] = frames / clientTime;
  state.counters["baseline_frames_per_s"] = frames / baseTime;
  // Both paths handle the same number of frames, so this equals client throughput over baseline
  // throughput; above 1 the client is faster.
  state.counters["ratio"] = baseTime / clientTime;
  // The items rate divides by the time of both paths together, so it is lower than either
  // frames_per_s counter.
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_ReceiveIntoScriptHandler)->Unit(benchmark::kMillisecond)->UseRealTime();

// Baseline send: build and write the frame in the calling thread.
int g_rawFd = -1;
// Script arguments are id, payload and length. The length is capped at the string's real size, and
// the socket comes from g_rawFd because a plain Lua C function captures nothing.
int rawSend(lua_State* L) {
  size_t n = 0;
  const char* d = lua_tolstring(L, 2, &n);
  size_t len = std::min(n, size_t(lua_tonumber(L, 3)));
  CNetMsg* m = CNetMsg::CreateFrame(unsigned(lua_tonumber(L, 1)), d, int(len));
  sendAll(g_rawFd, m->GetData(), m->GetSize());
  delete m;
  return 0;
}

void BM_SendFromScript(benchmark::State& state) {
  Server server;
  lua_State* L = script();
  CNetReceiver* r = CNetReceiver::SharedNetReceiver();
  r->Reset();
  CNetSender::ConnectSession("127.0.0.1", server.port());
  while (!CNetSender::SessionConnection()) {
    r->WaitForMsg(100);
    r->ProcessMsg();
  }
  g_rawFd = connectRaw(server.port());
  lua_register(L, "raw_send", rawSend);
  // The literal 2 must match kSinkId, or the server would not count the frames and waitSink would
  // block. The payload is built once, so both loops time only the sending.
  luaL_dostring(L, R"(
    payload = string.rep('p', 64)
    function queued(n)
      local s = CNetSender:SessionConnection()
      for i = 1, n do s:NewNetMsgAndSend(2, payload, 64) end
    end
    function direct(n)
      for i = 1, n do raw_send(2, payload, 64) end
    end
  )");
  lua_settop(L, 0);
  double clientTime = 0, baseTime = 0;
  long frames = 0;
  auto call = [&](const char* fn) {
    lua_getglobal(L, fn);
    lua_pushinteger(L, kBatch);
    lua_call(L, 1, 0);
  };
  for (auto _ : state) {
    auto t0 = Clock::now();
    server.expectSink(kBatch);
    call("direct");
    // Waiting for the server's count makes the time cover delivery; for the queued path the script
    // call alone need not mean the frames were written.
    server.waitSink();
    auto t1 = Clock::now();
    server.expectSink(kBatch);
    call("queued");
    server.waitSink();
    auto t2 = Clock::now();
    baseTime += seconds(t1 - t0);
    clientTime += seconds(t2 - t1);
    frames += kBatch;
  }
  // Both connections are closed before server leaves scope, so that its connection threads can
  // finish and be joined.
  CNetSender::CloseSession();
  close(g_rawFd);
  r->Reset();
  state.counters["client_frames_per_s"] = frames / clientTime;
  state.counters["baseline_frames_per_s"] = frames / baseTime;
  state.counters["ratio"] = baseTime / clientTime;
  state.SetItemsProcessed(frames);
}
BENCHMARK(BM_SendFromScript)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
