// A peer's byte stream into a real connection: a loopback listener plays the server of a few
// client connections, and the input is what it sends down one of them. The receive thread must deliver exactly the frames an independent
// reading of the stream finds, in order, and drop the connection (notification 12) at a
// length field it cannot frame or when the stream ends inside a frame.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <map>
#include <vector>

extern "C" {
#include <lua.h>
}
#include <tolua++.h>

#include "engine/Log.h"
#include "engine/script/LuaEngine.h"
#include "net/CNetMsg.h"
#include "net/CNetReceiver.h"
#include "net/CNetSender.h"

namespace {

constexpr unsigned kDisconnected = 12;
constexpr unsigned kConnected = 14;
constexpr int kDeadlineMs = 10000;
// Longest tail added to complete a stream that ends inside a frame.
constexpr size_t kMaxPadding = 64 * 1024;

struct Delivered {
  bool frame;  // false: a local notification
  unsigned id;
  unsigned code;
  std::string content;
  bool operator==(const Delivered& o) const {
    return frame == o.frame && id == o.id && code == o.code && content == o.content;
  }
};

std::vector<Delivered> g_delivered;
int g_listener = -1;
unsigned g_port = 0;

// Connections in turn: a dropped one reconnects (after its receive thread's idle wait) while
// the others carry the next inputs.
constexpr size_t kConnections = 8;
struct Connection {
  CNetSender* sender = nullptr;
  int peer = -1;  // our end, once accepted
};
Connection g_connections[kConnections];
size_t g_next = 0;
std::map<unsigned, int> g_accepted;  // client port -> our end, not yet matched

void quiet(const char*) {}

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "net: %s\n", what);
  std::abort();
}

void record(CNetMsg* msg) {
  // Connections come back at their own pace; their notices are not part of any stream.
  if (!msg->GetData() && msg->GetMsgCode() == kConnected) return;
  Delivered d{msg->GetData() != nullptr, msg->GetMsgID(), msg->GetMsgCode(), std::string()};
  if (msg->GetContentData()) {
    d.content.assign(msg->GetContentData(), msg->GetContentLength());
    // The content reads as text without running past its end.
    if (std::strlen(msg->GetContentStr()) > msg->GetContentLength()) die("content text runs past the frame");
  }
  g_delivered.push_back(d);
}

// The script hook: ordinary frames reach scripts as CNetMsg objects.
int scriptHook(lua_State* L) {
  auto* msg = static_cast<CNetMsg*>(tolua_tousertype(L, 1, nullptr));
  if (!msg) die("hook got no message");
  record(msg);
  return 0;
}

uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The frames a well-behaved client reads from the stream, and whether it must disconnect.
std::vector<Delivered> expectedFrames(const uint8_t* data, size_t size, bool* disconnect) {
  std::vector<Delivered> frames;
  size_t pos = 0;
  *disconnect = false;
  while (pos < size) {
    if (size - pos < 4) break;
    const uint32_t len = be32(data + pos);
    if (len < CNetMsg::kHeaderLength || len > CNetMsg::kMaxFrameLength) {
      *disconnect = true;
      return frames;
    }
    if (size - pos < len) break;
    frames.push_back(Delivered{true, be32(data + pos + 4), be32(data + pos + 8),
                               std::string(reinterpret_cast<const char*>(data + pos + 12), len - 12)});
    pos += len;
  }
  *disconnect = pos < size;  // the stream ends inside a frame: the peer closes
  return frames;
}

// Every reconnect costs the receive thread's idle wait, so a stream that ends inside a frame
// is mostly completed with zeros and the connection lives on; inputs whose last byte is odd
// are sent as they are, ending the stream there.
std::string completed(const uint8_t* data, size_t size) {
  std::string stream(reinterpret_cast<const char*>(data), size);
  if (size == 0 || (data[size - 1] & 1)) return stream;
  size_t pos = 0;
  for (;;) {
    if (size - pos < 4) break;
    const uint32_t len = be32(data + pos);
    if (len < CNetMsg::kHeaderLength || len > CNetMsg::kMaxFrameLength || size - pos < len) break;
    pos += len;
  }
  if (pos == size) return stream;
  if (size - pos < 4) stream.append(4 - (size - pos), '\0');
  const uint32_t len = be32(reinterpret_cast<const uint8_t*>(stream.data()) + pos);
  if (len < CNetMsg::kHeaderLength || len > CNetMsg::kMaxFrameLength) return stream;
  const size_t missing = len - (stream.size() - pos);
  if (missing <= kMaxPadding) stream.append(missing, '\0');
  return stream;
}

bool drainUntil(size_t count) {
  CNetReceiver* r = CNetReceiver::SharedNetReceiver();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  for (;;) {
    r->ProcessMsg();
    if (g_delivered.size() >= count) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    r->WaitForMsg(unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1);
  }
}

void acceptPending() {
  for (;;) {
    sockaddr_in from{};
    socklen_t len = sizeof(from);
    int fd = accept(g_listener, reinterpret_cast<sockaddr*>(&from), &len);
    if (fd < 0) return;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    g_accepted[ntohs(from.sin_port)] = fd;
  }
}

// True once the client of c is connected and its peer end accepted.
bool ready(Connection& c) {
  if (c.peer >= 0) return true;
  const int fd = c.sender->GetSocketID();
  if (fd == -1) return false;
  sockaddr_in local{};
  socklen_t len = sizeof(local);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0) return false;
  acceptPending();
  auto it = g_accepted.find(ntohs(local.sin_port));
  if (it == g_accepted.end()) return false;
  c.peer = it->second;
  g_accepted.erase(it);
  return true;
}

Connection& nextConnection() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  for (;;) {
    for (size_t k = 0; k < kConnections; ++k) {
      Connection& c = g_connections[(g_next + k) % kConnections];
      if (ready(c)) {
        g_next = (g_next + k + 1) % kConnections;
        return c;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) die("no connection came back");
    pollfd p{g_listener, POLLIN, 0};
    poll(&p, 1, 5);
  }
}

void reconnect(Connection& c) {
  close(c.peer);
  c.peer = -1;
  if (!c.sender->Connect("127.0.0.1", g_port)) die("connect refused");
}

// Sends everything unless the client drops the connection on the way.
void sendAll(int peer, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t w = send(peer, data + done, size - done, MSG_NOSIGNAL);
    if (w <= 0) return;
    done += size_t(w);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  engine::setLogHook(quiet);
  engine::LuaEngine* eng = engine::LuaEngine::defaultEngine();
  engine::ScriptEngineManager::shared()->setScriptEngine(eng);
  lua_State* L = eng->getLuaState();
  tolua_open(L);
  tolua_usertype(L, "CNetMsg");
  tolua_module(L, nullptr, 0);
  tolua_beginmodule(L, nullptr);
  tolua_cclass(L, "CNetMsg", "CNetMsg", "", nullptr);
  tolua_endmodule(L);
  lua_pushcfunction(L, scriptHook);
  const int hook = engine::LuaEngine::registerHandler(L, -1);
  lua_settop(L, 0);

  CNetReceiver* r = CNetReceiver::SharedNetReceiver();
  r->SetMsgHook(hook);
  r->SetMsgErrorDefaultFuncPtr(record);  // coded frames and local notifications

  g_listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (g_listener < 0 || bind(g_listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
      listen(g_listener, int(kConnections)) != 0 ||
      getsockname(g_listener, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    die("no loopback listener");
  fcntl(g_listener, F_SETFL, fcntl(g_listener, F_GETFL) | O_NONBLOCK);
  g_port = ntohs(a.sin_port);
  for (Connection& c : g_connections) {
    c.sender = new CNetSender();
    if (!c.sender->Connect("127.0.0.1", g_port)) die("connect refused");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Connection& c = nextConnection();
  g_delivered.clear();

  const std::string stream = completed(data, size);
  const auto* bytes = reinterpret_cast<const uint8_t*>(stream.data());
  bool disconnect = false;
  std::vector<Delivered> want = expectedFrames(bytes, stream.size(), &disconnect);
  sendAll(c.peer, bytes, stream.size());
  if (disconnect) {
    // A bad length is dropped by the client itself; a stream cut inside a frame ends here.
    shutdown(c.peer, SHUT_WR);
    want.push_back(Delivered{false, 0, kDisconnected, std::string()});
  }
  if (!drainUntil(want.size())) {
    std::fprintf(stderr, "net: %zu of %zu deliveries before the deadline\n", g_delivered.size(), want.size());
    die("stream not delivered");
  }
  // Anything already queued beyond the expected deliveries is a fault too.
  CNetReceiver::SharedNetReceiver()->ProcessMsg();
  if (g_delivered != want) {
    std::fprintf(stderr, "net: delivered %zu, expected %zu\n", g_delivered.size(), want.size());
    for (size_t i = 0; i < g_delivered.size() && i < want.size(); ++i)
      if (!(g_delivered[i] == want[i]))
        std::fprintf(stderr, "  #%zu: got frame=%d id=%u code=%u %zuB, want frame=%d id=%u code=%u %zuB\n", i,
                     g_delivered[i].frame, g_delivered[i].id, g_delivered[i].code, g_delivered[i].content.size(),
                     want[i].frame, want[i].id, want[i].code, want[i].content.size());
    die("deliveries differ from the stream");
  }
  if (disconnect) reconnect(c);
  return 0;
}
