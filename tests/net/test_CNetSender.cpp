/*
 * Drives CNetSender over real loopback sockets, with a Listener and Peer playing the server.
 * Connect requests a connection whose outcome arrives later as a notification code in the shared
 * receiver: 14 for connected, 11 for a failed connect or send, 12 for a lost connection. Frames
 * and codes reach the handlers when the main thread drains the receiver, so tests wait with
 * drainUntil and then compare what was recorded. A second successful connect often closes a test:
 * its 14 queues behind anything late, so an unexpected extra code would show up before it.
 */
#include <google/protobuf/wrappers.pb.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>

#include "NetTestSupport.h"
#include "net/CNetSender.h"
#include "net/CNetWorkThread.h"

using namespace nettest;

namespace {

const char* const kLoopback = "127.0.0.1";

class Connection : public ReceiverFixture {
 protected:
  // Codes are recorded through the default error handler and frames through the hook, both in the
  // one list that seen() returns.
  void SetUp() override {
    ReceiverFixture::SetUp();
    recordErrors();
    recordHook();
    sender = std::make_unique<CNetSender>();
  }
  void TearDown() override {
    // The sender must go before the base fixture is torn down, so that its threads are finished
    // while the receiver's test state still exists.
    sender.reset();  // joins both threads
    ReceiverFixture::TearDown();
  }

  // Connects the sender to srv and waits for code 14; returns the server side.
  Peer connect(Listener& srv) {
    // Counting the earlier 14s first lets a test connect repeatedly: with one already recorded,
    // the wait ends at the second.
    size_t before = count(14);
    EXPECT_TRUE(sender->Connect(kLoopback, srv.port()));
    Peer p = srv.accept();
    EXPECT_TRUE(p.valid());
    EXPECT_TRUE(drainUntil([&] { return count(14) > before; }));
    EXPECT_TRUE(sender->SocketValid());
    return p;
  }
  static size_t count(unsigned code) {
    size_t n = 0;
    for (unsigned c : seenCodes()) n += c == code;
    return n;
  }
  // Frames are told apart from notifications by the hook's tag, so calls recorded by per-id
  // handlers are left out.
  static std::vector<Seen> messages() {
    std::vector<Seen> out;
    for (const Seen& s : seen())
      if (s.tag == "hook") out.push_back(s);
    return out;
  }

  Listener srv;
  std::unique_ptr<CNetSender> sender;
};

// One way of cutting a byte stream: each content size becomes a frame, the frames are joined, and
// the result is sent in pieces.
struct Delivery {
  const char* name;
  std::vector<size_t> contentSizes;
  size_t piece;  // bytes per send call; 0: everything in one call
};

TEST_F(Connection, FramesArriveWholeAndInOrderHoweverTheStreamIsCut) {
  const Delivery cases[] = {
      {"many frames in one segment", std::vector<size_t>(60, 64), 0},
      {"byte by byte", {0, 5, 30}, 1},
      {"header split from content", {100, 1, 0}, 7},
      {"20000-byte frame then small ones", {20000, 3, 4}, 1500},
      {"odd pieces across frame borders", {10, 200, 33, 0, 70}, 13},
  };
  Peer p = connect(srv);
  // Ids keep rising across the cases, so a frame left over from one case could not pass for a
  // frame of the next.
  unsigned id = 1;
  for (const Delivery& c : cases) {
    seen().clear();
    std::string wire;
    std::vector<Seen> want;
    for (size_t n : c.contentSizes) {
      std::string content(n, '\0');
      // The letter depends on both position and id, so shifted bytes or content swapped between
      // frames would differ. With id 1 the content starts "bip".
      for (size_t i = 0; i < n; ++i) content[i] = char('a' + (i * 7 + id) % 26);
      wire += frame(id, content);
      want.push_back(Seen{"hook", id, 0, content});
      ++id;
    }
    ASSERT_TRUE(c.piece ? p.sendChunked(wire, c.piece) : p.send(wire)) << c.name;
    EXPECT_TRUE(drainUntil([&] { return seen().size() >= want.size(); })) << c.name;
    EXPECT_EQ(seen(), want) << c.name;
  }
  EXPECT_TRUE(seenCodes().empty());
}

TEST_F(Connection, ReceiveBufferGrowsToTheLargestFrameAndStays) {
  Peer p = connect(srv);
  seen().clear();
  EXPECT_EQ(sender->GetWorker()->GetRecvBufferSize(), CNetWorkThread::kInitialRecvBuffer);
  // A frame's length counts its 12-byte header, so this content makes a frame of exactly 20000
  // bytes, the size the buffer must then report.
  p.send(frame(1, std::string(20000 - 12, 'x')));
  ASSERT_TRUE(drainUntil([] { return seen().size() >= 1; }));
  EXPECT_EQ(sender->GetWorker()->GetRecvBufferSize(), 20000u);
  p.send(frame(2, "small") + frame(3, std::string(5000, 'y')));
  ASSERT_TRUE(drainUntil([] { return seen().size() >= 3; }));
  EXPECT_EQ(seen()[0].content.size(), 20000u - 12);
  EXPECT_EQ(seen()[1].content, "small");
  EXPECT_EQ(sender->GetWorker()->GetRecvBufferSize(), 20000u);
}

TEST_F(Connection, AFrameAtTheCapIsStillDelivered) {
  Peer p = connect(srv);
  seen().clear();
  // The cap applies to the whole frame, header included, and is inclusive: 16777216 bytes pass,
  // while the broken-stream cases below show 16777217 refused.
  std::string content(CNetMsg::kMaxFrameLength - 12, 'c');
  content[0] = 'A';
  content.back() = 'Z';
  ASSERT_TRUE(p.send(frame(4, content)));
  ASSERT_TRUE(drainUntil([] { return !seen().empty(); }, 20000));
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two strings of 16 MB.
  EXPECT_TRUE(seen()[0].content == content);
  EXPECT_EQ(sender->GetWorker()->GetRecvBufferSize(), CNetMsg::kMaxFrameLength);
  EXPECT_TRUE(sender->SocketValid());
}

TEST_F(Connection, ASlowMainThreadHoldsThePeerBackWithoutLosingFrames) {
  Peer p = connect(srv);
  seen().clear();
  r->SetMaxQueuedBytes(1000);
  std::string wire;
  std::vector<Seen> want;
  // The first frame has id 0 and code 0. It still counts as an ordinary message, since routing
  // goes by the code and not the id.
  for (unsigned i = 0; i < 50; ++i) {
    std::string content(100, char('a' + i % 26));
    wire += frame(i, content);
    want.push_back(Seen{"hook", i, 0, content});
  }
  ASSERT_TRUE(p.send(wire));
  // Nine 112-byte frames reach the limit; the receive thread then stops reading.
  EXPECT_TRUE(r->WaitForMsg(kWaitMs, 9));
  // Eight frames hold 896 bytes, below the limit of 1000, so a ninth is accepted and makes 1008.
  // The tenth must stay out for the whole 300 ms.
  EXPECT_FALSE(r->WaitForMsg(300, 10));
  EXPECT_LE(r->GetQueuedBytes(), 1008u);
  // Each drain frees queue space, which lets the receive thread read on; the remaining 41 frames
  // arrive that way.
  EXPECT_TRUE(drainUntil([&] { return seen().size() >= want.size(); }));
  r->SetMaxQueuedBytes(CNetReceiver::kDefaultMaxQueuedBytes);
  EXPECT_EQ(seen(), want);
  EXPECT_EQ(r->GetQueuedBytes(), 0u);
}

struct Break {
  const char* name;
  std::function<void(Peer&)> act;
  const char* log;  // the line that names the failure
  // With check-recv off the reset's error is retried and the end of stream after it ends
  // the connection; null: the same line as with the check on.
  const char* logUnchecked = nullptr;
};

// Each way a peer can break the stream is one disconnect: code 12 once, the socket gone,
// no message delivered, and a later Connect works again; with check-recv off as well,
// since a broken stream never recovers.
TEST_F(Connection, EveryBrokenStreamIsOneDisconnect) {
  // In the log lines "error2" goes with a break within the 4 length bytes and "error1" with one
  // after them; the number is 0 for end of stream and -1 for a socket error. Cutting the 22-byte
  // frame at 15 leaves the header and three content bytes, cutting it at 9 splits the header. Bad
  // lengths are refused from the length alone, below the 12-byte header or above the cap, and 2^31
  // must be read as unsigned.
  const Break cases[] = {
      {"close while idle", [](Peer& p) { p.close(); }, "recv error2 0 "},
      {"close inside the length", [](Peer& p) { p.send(std::string("\0\0", 2)); p.close(); }, "recv error2 0 "},
      {"close inside a frame", [](Peer& p) { p.send(frame(1, "0123456789").substr(0, 15)); p.close(); },
       "recv error1 0 "},
      {"reset", [](Peer& p) { p.reset(); }, "recv error2 -1 ", "recv error2 0 "},
      {"reset inside a frame", [](Peer& p) { p.send(frame(1, "0123456789").substr(0, 9)); p.reset(); },
       "recv error1 -1 ", "recv error1 0 "},
      {"length 0", [](Peer& p) { p.send(be32(0) + std::string(40, 'z')); }, "recv bad frame length 0"},
      {"length 11", [](Peer& p) { p.send(be32(11) + std::string(40, 'z')); }, "recv bad frame length 11"},
      {"length 2^31", [](Peer& p) { p.send(be32(0x80000000u) + std::string(40, 'z')); },
       "recv bad frame length 2147483648"},
      {"length above the cap", [](Peer& p) { p.send(be32(CNetMsg::kMaxFrameLength + 1)); },
       "recv bad frame length 16777217"},
      {"all ones", [](Peer& p) { p.send(be32(0xFFFFFFFFu) + be32(1) + be32(0)); },
       "recv bad frame length 4294967295"},
  };
  for (bool checked : {true, false}) {
    r->SetCheckRecv(checked);
    for (const Break& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (checked ? "" : ", check-recv off"));
      seen().clear();
      // A fresh capture for each case keeps a line logged by an earlier case from satisfying this
      // one.
      LogCapture log;
      Peer p = connect(srv);
      c.act(p);
      EXPECT_TRUE(drainUntil([] { return count(12) >= 1; }));
      // The socket is already gone once the main thread has seen code 12, so a handler for 12 may
      // reconnect at once.
      EXPECT_FALSE(sender->SocketValid());
      // A peer that closed or reset itself has no socket left to wait on; those that sent a bad
      // length are still open and must see the client hang up.
      EXPECT_TRUE(p.valid() ? p.waitClosed() : true);  // the client hung up on bad lengths
      Peer again = connect(srv);  // anything late would be queued before this 14
      EXPECT_EQ(seenCodes(), (std::vector<unsigned>{14, 12, 14}));
      EXPECT_TRUE(messages().empty());
      const char* line = !checked && c.logUnchecked ? c.logUnchecked : c.log;
      EXPECT_TRUE(log.has(line)) << line;
      // Connect keeps a live socket to the same address, so without this close the next case would
      // get no new connection to accept.
      sender->CloseSocket();
    }
  }
}

TEST_F(Connection, AnEstablishedSocketWaitsLongOnBothDirections) {
  Peer p = connect(srv);
  for (int opt : {SO_RCVTIMEO, SO_SNDTIMEO}) {
    timeval tv{};
    socklen_t len = sizeof(tv);
    ASSERT_EQ(getsockopt(sender->GetSocketID(), SOL_SOCKET, opt, &tv, &len), 0);
    EXPECT_EQ(tv.tv_sec, CNetWorkThread::kConnectedTimeoutSeconds) << opt;
    EXPECT_EQ(tv.tv_usec, 0) << opt;
  }
  // Pins the constant itself, since the loop above would follow any change to it.
  EXPECT_EQ(CNetWorkThread::kConnectedTimeoutSeconds, 100000);
}

TEST_F(Connection, RefusedConnectReportsTwiceAndLeavesNoSocket) {
  LogCapture log;
  // Connect returns true because the attempt was started; the refusal comes afterwards as two
  // notifications with code 11.
  EXPECT_TRUE(sender->Connect(kLoopback, closedPort()));
  ASSERT_TRUE(drainUntil([] { return count(11) >= 2; }));
  EXPECT_FALSE(sender->SocketValid());
  EXPECT_EQ(sender->GetWorker()->GetConnectState(), 0);
  EXPECT_TRUE(log.has("connect error:Connection refused\n"));
  EXPECT_EQ(log.count("set timeout result 0"), 2u);  // the connect time-outs only
  Peer last = connect(srv);
  EXPECT_EQ(seenCodes(), (std::vector<unsigned>{11, 11, 14}));
  // Two lines from the refused attempt, then two connect time-outs and two connected ones from the
  // good attempt: 2 + 2 + 2 = 6.
  EXPECT_EQ(log.count("set timeout result 0"), 6u);  // and the connected ones
}

// Out of descriptors: the receive thread cannot make its socket. The limit is put back as
// soon as the failure is reported.
TEST_F(Connection, SocketCreationFailureReportsTwice) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizer runtimes need file descriptors of their own while the limit is down.
  GTEST_SKIP() << "descriptor limit starves the sanitizer runtime";
#endif
  LogCapture log;
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  int lowest = dup(0);  // the number the next socket would get
  ASSERT_GE(lowest, 0);
  close(lowest);
  rlimit tight = saved;
  // The limit is one above the highest usable descriptor number. If the lowest free number is 9, a
  // limit of 9 allows 0 to 8, and the next socket fails. Lowering just the soft limit lets the
  // test raise it again.
  tight.rlim_cur = rlim_t(lowest);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
  EXPECT_TRUE(sender->Connect(kLoopback, srv.port()));
  // The result is kept and asserted after the limit is restored, because a failing ASSERT returns
  // at once and would leave the process short of descriptors.
  bool reported = drainUntil([] { return count(11) >= 2; });
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(reported);
  EXPECT_TRUE(log.has("new socket error:Too many open files\n"));
  // The time-outs are set on a socket, and none was made.
  EXPECT_FALSE(log.has("set timeout result"));
  EXPECT_EQ(sender->GetWorker()->GetConnectState(), 0);
  EXPECT_TRUE(srv.nothingPending());
  Peer last = connect(srv);
  EXPECT_EQ(seenCodes(), (std::vector<unsigned>{11, 11, 14}));
}

TEST_F(Connection, UnparsableAddressFailsLikeARefusal) {
  // A null host is refused in the call itself and posts no code: both 11s checked below come from
  // the unparsable address.
  EXPECT_FALSE(sender->Connect(nullptr, srv.port()));
  EXPECT_TRUE(sender->Connect("not-an-address", srv.port()));
  ASSERT_TRUE(drainUntil([] { return count(11) >= 2; }));
  Peer last = connect(srv);
  EXPECT_EQ(seenCodes(), (std::vector<unsigned>{11, 11, 14}));
}

// A point in the receive cycle at which the client closes its own connection.
struct LocalClose {
  const char* name;
  std::string partial;  // what the peer has sent when the client closes
  bool checkRecv;
};

// A close made by this side is never reported as a lost connection.
TEST_F(Connection, ClosingHereReportsNothing) {
  // The 14 bytes of the third case are the full header and two of the six content bytes.
  const LocalClose cases[] = {
      {"waiting for a frame", "", true},
      {"inside the length", std::string("\0\0", 2), true},
      {"inside a frame", frame(1, "abcdef").substr(0, 14), true},
      {"waiting, check-recv off", "", false},
  };
  for (const LocalClose& c : cases) {
    seen().clear();
    r->SetCheckRecv(c.checkRecv);
    Peer p = connect(srv);
    if (!c.partial.empty()) p.send(c.partial);
    LogCapture log;
    sender->CloseSocket();
    EXPECT_FALSE(sender->SocketValid()) << c.name;
    EXPECT_TRUE(p.waitClosed()) << c.name;
    Peer last = connect(srv);
    // A 12 caused by the local close would stand between the two 14s.
    EXPECT_EQ(seenCodes(), (std::vector<unsigned>{14, 14})) << c.name;
    EXPECT_TRUE(messages().empty()) << c.name;
    EXPECT_FALSE(log.has("recv error")) << c.name;
    sender->CloseSocket();
  }
}

TEST_F(Connection, CheckRecvOffStillEndsOnEndOfStream) {
  r->SetCheckRecv(false);
  Peer p = connect(srv);
  p.send(frame(1, "kept"));
  p.close();
  ASSERT_TRUE(drainUntil([] { return count(12) >= 1; }));
  // The frame sent just before the close is still delivered; the end of stream is noticed after
  // it.
  EXPECT_EQ(messages(), (std::vector<Seen>{{"hook", 1, 0, "kept"}}));
}

TEST_F(Connection, PostDisconnectSwitchSilencesLostConnections) {
  sender->SetPostDisconnect(false);
  Peer p = connect(srv);
  p.close();
  // With the post switched off no code announces the loss, so the test watches the socket itself.
  ASSERT_TRUE(drainUntil([&] { return !sender->SocketValid(); }));
  Peer last = connect(srv);
  EXPECT_EQ(seenCodes(), (std::vector<unsigned>{14, 14}));
  CNetSender::PostDisconnect();  // the explicit post is not switched off
  ASSERT_TRUE(drainCodes(3));
  EXPECT_EQ(seenCodes().back(), 12u);
}

TEST_F(Connection, SendingWhileNotConnectedDropsTheFrameWithCode11) {
  sender->NewNetMsgAndSend(1, "lost", 4);
  ASSERT_TRUE(drainCodes(1));
  EXPECT_EQ(seenCodes(), (std::vector<unsigned>{11}));
  Peer p = connect(srv);
  sender->NewNetMsgAndSend(2, "kept", 4);
  EXPECT_EQ(p.recvFrame(), frame(2, "kept"));  // the dropped frame never follows
}

TEST_F(Connection, SentFramesArriveExactlyAndInOrder) {
  Peer p = connect(srv);
  sender->NewNetMsgAndSend(258, "ab", 2);
  // 14 is the 12-byte header plus two content bytes, and id 258 is 0x0102, so the byte order
  // shows. The literal is split because "ab" would otherwise be read as part of the last hex
  // escape, and the explicit size keeps the zero bytes.
  EXPECT_EQ(p.recv(14), std::string("\x00\x00\x00\x0E\x00\x00\x01\x02\x00\x00\x00\x00" "ab", 14));
  google::protobuf::StringValue v;
  v.set_value("proto");
  sender->NewNetMsgAndSend(9, &v);
  EXPECT_EQ(p.recvFrame(), frame(9, v.SerializeAsString()));
  std::string want;
  for (unsigned i = 0; i < 500; ++i) {
    // Sizes vary from frame to frame: for i = 57 the body is "57" and seven dots, 9 bytes, in a
    // frame of 21.
    std::string body = std::to_string(i) + std::string(i % 50, '.');
    sender->NewNetMsgAndSend(1000 + i, body.data(), int(body.size()));
    want += frame(1000 + i, body);
  }
  // Null data with a length is allowed and sends that many zero bytes.
  sender->NewNetMsgAndSend(5, nullptr, 60000);  // a big zero-filled frame after them
  want += frame(5, std::string(60000, '\0'));
  EXPECT_EQ(p.recv(want.size()), want);
  r->ProcessMsg();
  // Successful sends post no code, so the 14 from connecting stands alone.
  EXPECT_EQ(seenCodes(), (std::vector<unsigned>{14}));
}

// A peer that accepts and never reads: once the socket buffers are full the send queue
// grows until its limit, and then the connection is reported broken once and closed, with
// memory bounded throughout.
TEST_F(Connection, APeerThatStopsReadingBreaksTheConnectionAtTheQueueLimit) {
  const size_t limit = 256 * 1024;
  // Four pieces of content equal the limit, 4 * 65536 = 262144, which is the number in the
  // expected log line.
  const int piece = 64 * 1024;
  sender->SetMaxQueuedBytes(limit);
  LogCapture log;
  Peer p = connect(srv);
  size_t most = 0;
  int sent = 0;
  // The bound turns a missing report into a failure instead of an endless loop. It has to stay
  // well above what the socket buffers can absorb before the queue starts to grow.
  for (; sent < 1000 && count(12) == 0; ++sent) {
    sender->NewNetMsgAndSend(1, nullptr, piece);
    most = std::max(most, sender->GetQueuedBytes());
    // Draining inside the loop is what lets count(12) change and end it.
    r->ProcessMsg();
  }
  EXPECT_TRUE(drainUntil([] { return count(12) >= 1; }));
  EXPECT_LT(sent, 1000) << "never reported";
  EXPECT_LE(most, limit);
  EXPECT_EQ(sender->GetQueuedBytes(), 0u);
  EXPECT_FALSE(sender->SocketValid());
  EXPECT_TRUE(p.waitClosed());
  EXPECT_EQ(log.count("send queue over 262144 bytes"), 1u);
  Peer again = connect(srv);
  sender->NewNetMsgAndSend(2, "after", 5);
  // The first frame on the new connection is the new one: what was queued for the broken
  // connection is discarded, not carried over.
  EXPECT_EQ(again.recvFrame(), frame(2, "after"));
  std::vector<unsigned> codes = seenCodes();
  // Whether an 11 appears depends on where the break caught the writing, so those are removed
  // before the order is checked.
  codes.erase(std::remove(codes.begin(), codes.end(), 11u), codes.end());  // the frame cut mid-write
  EXPECT_EQ(codes, (std::vector<unsigned>{14, 12, 14}));
}

TEST_F(Connection, AFailedWriteReportsCode11AndTheStreamStillReceives) {
  Peer p = connect(srv);
  // Shutting down just the write side makes sends fail while receiving goes on, which separates a
  // failed write from a lost connection: 11 is posted and no 12.
  ASSERT_EQ(shutdown(sender->GetSocketID(), SHUT_WR), 0);  // every later write fails
  sender->NewNetMsgAndSend(1, "lost", 4);
  ASSERT_TRUE(drainUntil([] { return count(11) >= 1; }));
  p.send(frame(2, "still here"));
  ASSERT_TRUE(drainUntil([] { return !messages().empty(); }));
  EXPECT_EQ(messages(), (std::vector<Seen>{{"hook", 2, 0, "still here"}}));
  EXPECT_EQ(p.recv(1), "");  // the peer sees our side end, and no byte of the frame
  EXPECT_EQ(seenCodes(), (std::vector<unsigned>{14, 11}));
}

TEST_F(Connection, ConnectKeepsALiveSocketToTheSameAddressAndMovesToAnother) {
  Peer first = connect(srv);
  // Returns true without opening anything: no second connection is waiting at the listener and no
  // extra 14 is posted.
  EXPECT_TRUE(sender->Connect(kLoopback, srv.port()));
  sender->NewNetMsgAndSend(1, "same", 4);
  EXPECT_EQ(first.recvFrame(), frame(1, "same"));  // still the first connection
  EXPECT_TRUE(srv.nothingPending());

  Listener other;
  Peer second = connect(other);
  // Moving to another address closes the old socket, and as a close made by this side it posts no
  // 12.
  EXPECT_TRUE(first.waitClosed());
  sender->NewNetMsgAndSend(2, "moved", 5);
  EXPECT_EQ(second.recvFrame(), frame(2, "moved"));
  EXPECT_EQ(seenCodes(), (std::vector<unsigned>{14, 14}));
}

// Has the signature of sem_init and fails the way it does, with -1 and errno set.
int failingSemInit(sem_t*, int, unsigned) {
  errno = ENOSYS;
  return -1;
}

TEST_F(Connection, SenderWithoutSemaphoreFailsEveryConnectAndSend) {
  CNetSender::SetSemInitForTesting(failingSemInit);
  CNetSender broken;
  // The replacement is needed just while the constructor runs; it is shared by the whole class, so
  // it is taken out before another sender can be built.
  CNetSender::SetSemInitForTesting(nullptr);
  EXPECT_EQ(broken.GetWorker(), nullptr);
  EXPECT_EQ(broken.GetSendMsgSem(), nullptr);
  EXPECT_FALSE(broken.Connect(kLoopback, srv.port()));
  EXPECT_FALSE(broken.SocketValid());
  EXPECT_EQ(broken.GetSocketID(), -1);
  broken.NewNetMsgAndSend(1, "x", 1);
  // Closing must be harmless on a sender that has no worker and no socket.
  broken.CloseSocket();
  ASSERT_TRUE(drainCodes(2));
  EXPECT_EQ(seenCodes(), (std::vector<unsigned>{11, 11}));
  EXPECT_TRUE(srv.nothingPending());
}

// Script handlers drive the connection from inside the drain.
lua_State* scriptApi(CNetSender* s, unsigned port) {
  // Lambdas without captures convert to lua_CFunction, so the sender and port are reached through
  // statics. Each call points them at the current test's sender, which must outlive the drains
  // that use it.
  static CNetSender* g_sender;
  static unsigned g_port;
  g_sender = s;
  g_port = port;
  lua_State* L = luaState();
  lua_register(L, "net_connect", [](lua_State*) -> int {
    g_sender->Connect("127.0.0.1", g_port);
    return 0;
  });
  lua_register(L, "net_send", [](lua_State* L) -> int {
    size_t n = 0;
    const char* d = lua_tolstring(L, 2, &n);
    g_sender->NewNetMsgAndSend(unsigned(lua_tonumber(L, 1)), d, int(n));
    return 0;
  });
  lua_register(L, "net_close", [](lua_State*) -> int {
    g_sender->CloseSocket();
    return 0;
  });
  lua_register(L, "net_reset", [](lua_State*) -> int {
    CNetReceiver::SharedNetReceiver()->Reset();
    return 0;
  });
  return L;
}

TEST_F(Connection, HandlersConnectSendAndCloseDuringTheDrain) {
  scriptApi(sender.get(), srv.port());
  // A refused connect posts 11 twice, so this handler runs twice. The second net_connect must not
  // produce a connection of its own, as the single 14 before the final connect shows.
  r->RegisterMsgErrorFuncPtr(11, makeHandler("return function(m) record('e11', m) net_connect() end"));
  r->RegisterMsgErrorFuncPtr(14, makeHandler("return function(m) record('e14', m) net_send(7, 'hello') end"));
  r->RegisterMsgProcessFuncPtr(8, makeHandler("return function(m) record('p8', m) net_close() end"), false);

  EXPECT_TRUE(sender->Connect(kLoopback, closedPort()));  // refused: the handler reconnects
  ASSERT_TRUE(drainUntil([] { return count(14) >= 1; }));
  // The kernel completes the handshake from the listen queue, so 14 can arrive before the server
  // accepts.
  Peer p = srv.accept();
  ASSERT_TRUE(p.valid());
  EXPECT_EQ(p.recvFrame(), frame(7, "hello"));
  p.send(frame(8, "bye"));
  // The hook runs after the id's own handler, so its record means that net_close has already
  // returned.
  EXPECT_TRUE(drainUntil([] { return !seen().empty() && seen().back().tag == "hook"; }));
  EXPECT_TRUE(p.waitClosed());
  EXPECT_FALSE(sender->SocketValid());
  Peer last = connect(srv);
  EXPECT_EQ(seenCodes(), (std::vector<unsigned>{11, 11, 14, 14}));
}

// A drain delivers what was queued when it began and what its handlers post; a frame that
// arrives meanwhile waits for the next drain, so a busy peer cannot hold the main thread.
TEST_F(Connection, FramesArrivingDuringADrainWaitForTheNextOne) {
  // The lambda below cannot capture, so it reaches the peer through this static; it must point at
  // a live Peer during the drain.
  static Peer* g_peer;
  Peer p = connect(srv);
  g_peer = &p;
  lua_State* L = scriptApi(sender.get(), srv.port());
  lua_register(L, "peer_sends_meanwhile", [](lua_State*) -> int {
    g_peer->send(frame(2, "meanwhile"));
    // Waiting here guarantees that the frame is queued before the handler posts its own message,
    // yet the posted one is delivered first.
    EXPECT_TRUE(CNetReceiver::SharedNetReceiver()->WaitForMsg(kWaitMs, 1));  // it is queued
    CNetReceiver::SharedNetReceiver()->SendMsgToSelf(3, "posted", 6);
    return 0;
  });
  r->RegisterMsgProcessFuncPtr(1, makeHandler("return function(m) peer_sends_meanwhile() end"), false);
  seen().clear();
  p.send(frame(1, "first"));
  ASSERT_TRUE(r->WaitForMsg(kWaitMs, 1));
  r->ProcessMsg();
  EXPECT_EQ(messages(), (std::vector<Seen>{{"hook", 1, 0, "first"}, {"hook", 3, 0, "posted"}}));
  EXPECT_EQ(r->GetQueueLength(), 1u);
  r->ProcessMsg();
  EXPECT_EQ(messages().back(), (Seen{"hook", 2, 0, "meanwhile"}));
  EXPECT_EQ(messages().size(), 3u);
}

TEST_F(Connection, ResetDuringTheDrainDropsFramesAlreadyReceived) {
  scriptApi(sender.get(), srv.port());
  Peer p = connect(srv);
  r->RegisterMsgProcessFuncPtr(1, makeHandler("return function(m) record('p1', m) net_reset() end"), false);
  p.send(frame(1, "a") + frame(2, "b") + frame(3, "c"));
  // All three frames must be queued before the drain begins; a later one would not belong to this
  // drain and would survive the Reset.
  ASSERT_TRUE(r->WaitForMsg(kWaitMs, 3));
  r->ProcessMsg();
  ASSERT_EQ(seen().size(), 2u);  // the 14 and the first frame; the hook went with Reset
  EXPECT_EQ(seen()[1].tag, "p1");
  EXPECT_EQ(r->GetQueueLength(), 0u);
  EXPECT_TRUE(sender->SocketValid());  // Reset leaves the connection alone
}

// A slow handler that ends with Reset: the frame that came in while it ran was never part of
// this drain, so the next drain delivers it.
TEST_F(Connection, ResetFromASlowHandlerKeepsFramesThatArrivedMeanwhile) {
  static Peer* g_peer;
  Peer p = connect(srv);
  g_peer = &p;
  lua_State* L = scriptApi(sender.get(), srv.port());
  lua_register(L, "peer_sends_meanwhile", [](lua_State*) -> int {
    g_peer->send(frame(2, "meanwhile"));
    EXPECT_TRUE(CNetReceiver::SharedNetReceiver()->WaitForMsg(kWaitMs, 1));
    return 0;
  });
  // The order inside the handler matters: the frame has to be queued before net_reset runs,
  // otherwise it would not show that Reset spares it.
  r->RegisterMsgProcessFuncPtr(1, makeHandler("return function(m) peer_sends_meanwhile() net_reset() end"), false);
  seen().clear();
  p.send(frame(1, "first"));
  ASSERT_TRUE(r->WaitForMsg(kWaitMs, 1));
  r->ProcessMsg();
  EXPECT_TRUE(messages().empty());  // Reset dropped the hook before it saw the first frame
  EXPECT_EQ(r->GetQueueLength(), 1u);
  // Reset released the hook, so it is registered again to record the frame that was kept.
  recordHook();
  r->ProcessMsg();
  EXPECT_EQ(messages(), (std::vector<Seen>{{"hook", 2, 0, "meanwhile"}}));
}

TEST_F(Connection, DestroyingASenderStopsItWhateverItIsDoing) {
  struct Case {
    const char* name;
    bool connect;
    bool queueSends;
    bool refused;
  } cases[] = {
      {"idle", false, false, false},
      {"connected", true, false, false},
      {"connected with sends queued", true, true, false},
      {"connect requested", false, false, true},
  };
  for (const Case& c : cases) {
    seen().clear();
    // A sender of its own is destroyed in each case, while the fixture's stays idle; both post to
    // the same receiver.
    auto s = std::make_unique<CNetSender>();
    Peer p;
    if (c.connect) {
      s->Connect(kLoopback, srv.port());
      p = srv.accept();
      ASSERT_TRUE(drainUntil([&] { return s->SocketValid(); })) << c.name;
    }
    // There is no wait after this call, so destruction may catch the attempt at whatever stage it
    // has reached.
    if (c.refused) s->Connect(kLoopback, closedPort());
    if (c.queueSends)
      for (int i = 0; i < 200; ++i) s->NewNetMsgAndSend(1, "x", 1);
    s.reset();
    if (p.valid()) {
      EXPECT_TRUE(p.waitClosed()) << c.name;
    }
    r->ProcessMsg();
    // Only 12 is ruled out; a refused connect or a dropped send may still leave an 11.
    for (unsigned code : seenCodes()) EXPECT_NE(code, 12u) << c.name;  // stopping is no loss
  }
}

// Names one of the two static connection slots, so that the same steps run against both.
struct SlotApi {
  const char* name;
  bool (*connect)(const char*, unsigned);
  CNetSender* (*get)();
  void (*close)();
};

TEST_F(Connection, SessionAndWorldAreKeptOnceConnected) {
  const SlotApi slots[] = {
      {"session", CNetSender::ConnectSession, CNetSender::SessionConnection, CNetSender::CloseSession},
      {"world", CNetSender::ConnectWorld, CNetSender::WorldConnection, CNetSender::CloseWorld},
  };
  Listener other;
  for (const SlotApi& s : slots) {
    seen().clear();
    // A slot gives null until its connection is established, and again after it is closed.
    EXPECT_EQ(s.get(), nullptr) << s.name;
    EXPECT_TRUE(s.connect(kLoopback, srv.port())) << s.name;
    Peer p = srv.accept();
    ASSERT_TRUE(drainUntil([] { return count(14) >= 1; })) << s.name;
    CNetSender* live = s.get();
    ASSERT_NE(live, nullptr) << s.name;
    EXPECT_TRUE(live->SocketValid());
    // Another address does not replace an established connection.
    EXPECT_TRUE(s.connect(kLoopback, other.port())) << s.name;
    EXPECT_EQ(s.get(), live);
    live->NewNetMsgAndSend(3, "still", 5);
    EXPECT_EQ(p.recvFrame(), frame(3, "still")) << s.name;
    s.close();
    EXPECT_EQ(s.get(), nullptr) << s.name;
    EXPECT_TRUE(p.waitClosed()) << s.name;
    // After the close a new connect goes out again, to the new address.
    EXPECT_TRUE(s.connect(kLoopback, other.port())) << s.name;
    Peer q = other.accept();
    EXPECT_TRUE(q.valid()) << s.name;
    ASSERT_TRUE(drainUntil([] { return count(14) >= 2; })) << s.name;
    // The slot returns the same pointer as before the close, although it gave null in between.
    EXPECT_EQ(s.get(), live);
    // The slots are static and not owned by the fixture, so each is closed here before the test
    // moves on.
    s.close();
    EXPECT_EQ(seenCodes(), (std::vector<unsigned>{14, 14})) << s.name;
  }
}

}  // namespace
