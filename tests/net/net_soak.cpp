// Soak run of the network client (not part of CI; run through tests/net/soak.sh): one
// connection to an echo server at full rate for a given time, closed and reopened every few
// seconds, every echo checked. Prints the resident memory at the start, every ten seconds and
// at the end; exits 1 when an echo is wrong or missing, or the connection cannot be made.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}
#include <tolua++.h>

#include "engine/Log.h"
#include "engine/script/LuaEngine.h"
#include "net/CNetMsg.h"
#include "net/CNetReceiver.h"
#include "net/CNetSender.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Counters {
  unsigned long long echoed = 0;
  unsigned long long bytes = 0;
  unsigned long long connects = 0;
  unsigned long long wrong = 0;
  unsigned long long lost = 0;  // codes 11 and 12
  unsigned nextId = 1;          // the id the next echo must carry
} g;

void quiet(const char*) {}

long residentKiB() {
  long pages = 0, resident = 0;
  FILE* f = fopen("/proc/self/statm", "r");
  if (f) {
    if (fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    fclose(f);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string content(unsigned id) {
  std::string s((id * 37) % 2000, '\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = char((id + i) * 13);
  return s;
}

void onEcho(CNetMsg* msg) {
  std::string want = content(msg->GetMsgID());
  if (msg->GetMsgID() != g.nextId || msg->GetContentLength() != want.size() ||
      memcmp(msg->GetContentData(), want.data(), want.size()) != 0) {
    ++g.wrong;
  }
  g.nextId = msg->GetMsgID() + 1;
  ++g.echoed;
  g.bytes += msg->GetSize();
}

int luaEcho(lua_State* L) {
  onEcho(static_cast<CNetMsg*>(tolua_tousertype(L, 1, nullptr)));
  return 0;
}

// Ordinary messages reach native code only through a script handler, as in the game.
int echoHandler() {
  engine::LuaEngine* eng = engine::LuaEngine::defaultEngine();
  engine::ScriptEngineManager::shared()->setScriptEngine(eng);
  lua_State* L = eng->getLuaState();
  tolua_open(L);
  tolua_usertype(L, "CNetMsg");
  tolua_module(L, nullptr, 0);
  tolua_beginmodule(L, nullptr);
  tolua_cclass(L, "CNetMsg", "CNetMsg", "", nullptr);
  tolua_endmodule(L);
  lua_pushcfunction(L, luaEcho);
  int ref = engine::LuaEngine::registerHandler(L, -1);
  lua_settop(L, 0);
  return ref;
}

void onCode(CNetMsg* msg) {
  if (msg->GetMsgCode() == 14) ++g.connects;
  if (msg->GetMsgCode() == 11 || msg->GetMsgCode() == 12) ++g.lost;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: net_soak PORT SECONDS [RECONNECT_SECONDS]\n");
    return 2;
  }
  unsigned port = unsigned(atoi(argv[1]));
  double seconds = atof(argv[2]);
  double reconnectEvery = argc > 3 ? atof(argv[3]) : 5;
  engine::setLogHook(quiet);
  CNetReceiver* r = CNetReceiver::SharedNetReceiver();
  r->SetMsgHook(echoHandler());
  r->SetMsgErrorDefaultFuncPtr(&onCode);
  CNetSender sender;

  const long startKiB = residentKiB();
  printf("start: resident %ld KiB\n", startKiB);
  fflush(stdout);
  const auto start = Clock::now();
  auto lastReport = start;
  auto connectedAt = start;
  const unsigned kWindow = 256;  // frames in flight
  unsigned sent = 0;
  bool ok = true;
  while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
    // One connection: wait for it, then stream until it is due to be replaced.
    sender.Connect("127.0.0.1", port);
    auto deadline = Clock::now() + std::chrono::seconds(10);
    unsigned long long before = g.connects;
    while (g.connects == before && Clock::now() < deadline) {
      r->WaitForMsg(100);
      r->ProcessMsg();
    }
    if (g.connects == before) {
      fprintf(stderr, "no connection to port %u\n", port);
      ok = false;
      break;
    }
    connectedAt = Clock::now();
    while (std::chrono::duration<double>(Clock::now() - connectedAt).count() < reconnectEvery &&
           std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
      while (sent + 1 - g.nextId < kWindow) {
        ++sent;
        std::string c = content(sent);
        sender.NewNetMsgAndSend(sent, c.data(), int(c.size()));
      }
      r->WaitForMsg(1000);
      r->ProcessMsg();
      if (g.lost || g.wrong) break;
      auto now = Clock::now();
      if (now - lastReport >= std::chrono::seconds(10)) {
        lastReport = now;
        printf("%6.0f s: %llu echoes, %.1f MB, %llu connections, resident %ld KiB\n",
               std::chrono::duration<double>(now - start).count(), g.echoed, g.bytes / 1e6, g.connects,
               residentKiB());
        fflush(stdout);
      }
    }
    if (g.lost || g.wrong) break;
    // Every echo comes back before the connection is replaced.
    auto drained = Clock::now() + std::chrono::seconds(10);
    while (g.nextId != sent + 1 && Clock::now() < drained && !g.lost && !g.wrong) {
      r->WaitForMsg(100);
      r->ProcessMsg();
    }
    if (g.nextId != sent + 1) {
      fprintf(stderr, "%u echoes missing\n", sent + 1 - g.nextId);
      ok = false;
      break;
    }
    sender.CloseSocket();
    r->ProcessMsg();
  }
  if (g.lost || g.wrong) ok = false;
  const long endKiB = residentKiB();
  printf("end: resident %ld KiB (start %ld KiB); %llu echoes, %.1f MB, %llu connections, %llu wrong, %llu lost\n",
         endKiB, startKiB, g.echoed, g.bytes / 1e6, g.connects, g.wrong, g.lost);
  return ok ? 0 : 1;
}
