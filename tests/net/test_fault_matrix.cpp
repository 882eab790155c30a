// The network fault matrix: one row per way a peer (or this side) can misbehave, with what the
// client must do about it. Every row runs against a real loopback peer with a fresh
// connection; after the row, the connection is destroyed and the dispatcher drained once more,
// so anything reported late still counts against the row.
//
// | fault                        | what the client must do                                       |
// |------------------------------|---------------------------------------------------------------|
// | split frame                  | deliver it once, whole, when its last byte is in               |
// | coalesced frames             | deliver each one, in order                                     |
// | oversized length             | close, code 12 once, deliver nothing of it                     |
// | undersized length            | close, code 12 once, deliver nothing of it                     |
// | mid-frame close              | deliver the frames before it, then code 12 once                |
// | reset                        | code 12 once                                                   |
// | refused connect              | code 11 twice, no socket                                       |
// | close while receiving        | report nothing: this side closed it                            |
// | handler re-entry             | handlers send, post and close inside the drain, in order       |
// | slow peer, 1 byte per 100 ms | wait for it: the frame arrives whole, the connection stays     |
// | peer stops reading           | at the send queue limit: close, code 12 once, memory bounded   |
#include <algorithm>
#include <functional>
#include <memory>

#include "NetTestSupport.h"
#include "net/CNetSender.h"

using namespace nettest;

namespace {

const char* const kLoopback = "127.0.0.1";

// What a row's action works with.
struct Ctx {
  Listener& srv;
  CNetSender& sender;
  Peer& peer;  // the connected server side; invalid when the row connects by itself
};

struct Row {
  const char* fault;
  bool connectFirst;
  std::function<void(Ctx&)> act;
  std::vector<unsigned> codes;  // notifications, in order, 14 of the first connect included
  std::vector<Seen> messages;   // what the hook saw, in order
  bool connectedAfter;
  bool sendFailureMayShow = false;  // a frame cut off mid-write by the close adds a code 11
};

CNetSender* g_sender = nullptr;

int luaSend(lua_State* L) {
  size_t n = 0;
  const char* d = lua_tolstring(L, 2, &n);
  g_sender->NewNetMsgAndSend(unsigned(lua_tonumber(L, 1)), d, int(n));
  return 0;
}
int luaPost(lua_State* L) {
  size_t n = 0;
  const char* d = lua_tolstring(L, 2, &n);
  CNetReceiver::SharedNetReceiver()->SendMsgToSelf(unsigned(lua_tonumber(L, 1)), d, int(n));
  return 0;
}
int luaClose(lua_State*) {
  g_sender->CloseSocket();
  return 0;
}

class FaultMatrix : public ReceiverFixture {
 protected:
  static std::vector<Seen> hookSeen() {
    std::vector<Seen> out;
    for (const Seen& s : seen())
      if (s.tag == "hook") out.push_back(s);
    return out;
  }
  static std::vector<unsigned> codes(bool dropSendFailures) {
    std::vector<unsigned> c = seenCodes();
    if (dropSendFailures) c.erase(std::remove(c.begin(), c.end(), 11u), c.end());
    return c;
  }

  Listener srv;
};

std::vector<Seen> hooked(const std::vector<std::pair<unsigned, std::string>>& frames) {
  std::vector<Seen> out;
  for (const auto& f : frames) out.push_back(Seen{"hook", f.first, 0, f.second});
  return out;
}

TEST_F(FaultMatrix, EachFaultGetsItsAnswer) {
  lua_State* L = luaState();
  lua_register(L, "net_send", luaSend);
  lua_register(L, "net_post", luaPost);
  lua_register(L, "net_close", luaClose);

  std::string coalesced;
  std::vector<std::pair<unsigned, std::string>> coalescedFrames;
  for (unsigned i = 0; i < 50; ++i) {
    std::string content(i, char('a' + i % 26));
    coalesced += frame(100 + i, content);
    coalescedFrames.push_back({100 + i, content});
  }

  const Row rows[] = {
      {"split frame", true, [](Ctx& c) { c.peer.sendChunked(frame(1, "split apart"), 1); }, {14},
       hooked({{1, "split apart"}}), true},
      {"coalesced frames", true, [&](Ctx& c) { c.peer.send(coalesced); }, {14}, hooked(coalescedFrames), true},
      {"oversized length", true,
       [](Ctx& c) { c.peer.send(be32(CNetMsg::kMaxFrameLength + 1) + be32(1) + be32(0) + "tail"); }, {14, 12}, {},
       false},
      {"undersized length", true, [](Ctx& c) { c.peer.send(be32(11) + std::string(20, 'u')); }, {14, 12}, {},
       false},
      {"mid-frame close", true,
       [](Ctx& c) {
         c.peer.send(frame(1, "whole") + frame(2, "cut off").substr(0, 15));
         c.peer.close();
       },
       {14, 12}, hooked({{1, "whole"}}), false},
      {"reset", true, [](Ctx& c) { c.peer.reset(); }, {14, 12}, {}, false},
      {"refused connect", false, [](Ctx& c) { c.sender.Connect(kLoopback, closedPort()); }, {11, 11}, {}, false},
      {"close while receiving", true,
       [](Ctx& c) {
         c.peer.send(frame(1, "never finished").substr(0, 14));
         c.sender.CloseSocket();
         EXPECT_TRUE(c.peer.waitClosed());
       },
       {14}, {}, false},
      {"handler re-entry", true,
       [](Ctx& c) {
         CNetReceiver* r = CNetReceiver::SharedNetReceiver();
         r->RegisterMsgProcessFuncPtr(1, makeHandler("return function(m) net_send(2, 'echo') net_post(3, 'posted') end"),
                                      false);
         r->RegisterMsgProcessFuncPtr(4, makeHandler("return function(m) net_close() end"), false);
         c.peer.send(frame(1, "go"));
         ASSERT_TRUE(drainUntil([] { return hookSeen().size() >= 2; }));
         EXPECT_EQ(c.peer.recvFrame(), frame(2, "echo"));
         c.peer.send(frame(4, "close"));
         ASSERT_TRUE(drainUntil([] { return hookSeen().size() >= 3; }));
         EXPECT_TRUE(c.peer.waitClosed());
       },
       {14}, hooked({{1, "go"}, {3, "posted"}, {4, "close"}}), false},
      {"slow peer, 1 byte per 100 ms", true,
       [](Ctx& c) {
         std::string f = frame(7, "slow");
         for (char b : f) {
           EXPECT_EQ(CNetReceiver::SharedNetReceiver()->GetQueueLength(), 0u);  // nothing before the end
           ASSERT_TRUE(c.peer.send(std::string(1, b)));
           CNetReceiver::SharedNetReceiver()->WaitForMsg(100);
         }
       },
       {14}, hooked({{7, "slow"}}), true},
      {"peer stops reading", true,
       [](Ctx& c) {
         const size_t limit = 256 * 1024;
         c.sender.SetMaxQueuedBytes(limit);
         size_t most = 0;
         for (int i = 0; i < 1000 && c.sender.SocketValid(); ++i) {
           c.sender.NewNetMsgAndSend(5, nullptr, 64 * 1024);
           most = std::max(most, c.sender.GetQueuedBytes());
         }
         EXPECT_FALSE(c.sender.SocketValid());
         EXPECT_LE(most, limit);
       },
       {14, 12}, {}, false, true},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.fault);
    r->Reset();
    recordErrors();
    recordHook();
    seen().clear();
    auto sender = std::make_unique<CNetSender>();
    g_sender = sender.get();
    Peer peer;
    if (row.connectFirst) {
      ASSERT_TRUE(sender->Connect(kLoopback, srv.port()));
      peer = srv.accept();
      ASSERT_TRUE(peer.valid());
      ASSERT_TRUE(drainUntil([] { return !seenCodes().empty(); }));
    }
    Ctx ctx{srv, *sender, peer};
    row.act(ctx);
    bool reached = drainUntil([&] {
      return codes(row.sendFailureMayShow).size() >= row.codes.size() && hookSeen().size() >= row.messages.size();
    });
    EXPECT_TRUE(reached);
    EXPECT_EQ(sender->SocketValid(), row.connectedAfter);
    sender.reset();  // stopping is no loss: it adds nothing
    g_sender = nullptr;
    r->ProcessMsg();
    EXPECT_EQ(codes(row.sendFailureMayShow), row.codes);
    EXPECT_EQ(hookSeen(), row.messages);
  }
}

}  // namespace
