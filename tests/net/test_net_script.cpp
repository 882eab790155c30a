// The network classes as scripts see them, through the generated binding.
#include "NetTestSupport.h"
#include "net/CNetSender.h"

TOLUA_API int tolua_netapi_open(lua_State* L);

using namespace nettest;

namespace {

// Gives the tests a Lua state with the network binding loaded. Tests run chunks in it and read
// results back through Lua globals, which outlive a chunk.
class Script : public ReceiverFixture {
 protected:
  void SetUp() override {
    ReceiverFixture::SetUp();
    // A function-local static opens the binding once per process, so this relies on luaState()
    // handing out the same state to each test.
    static bool opened = [] {
      tolua_netapi_open(luaState());
      return true;
    }();
    (void)opened;
  }
  void TearDown() override {
    pool.drain();  // the messages CNetMsg.Parse handed to scripts
    ReceiverFixture::TearDown();
  }
  engine::AutoreleasePool pool;
  // Runs chunk; returns "" on success, else the error text.
  std::string run(const std::string& chunk) {
    lua_State* L = luaState();
    std::string err;
    // The message is copied into err before the stack is cleared, since Lua may collect a string
    // that is no longer on it. An error value that is neither string nor number has no text and
    // becomes "?".
    if (luaL_dostring(L, chunk.c_str()) != 0) err = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_settop(L, 0);
    return err;
  }
  // Going through Lua's own tostring lets nil and booleans be compared as text: an unset global
  // reads as "nil".
  std::string global(const char* name) {
    lua_State* L = luaState();
    lua_getglobal(L, "tostring");
    lua_getglobal(L, name);
    lua_call(L, 1, 1);
    std::string v = lua_tostring(L, -1);
    lua_settop(L, 0);
    return v;
  }
};

// The handler stores its message in a global to use it after the call. The payload holds a zero
// byte, so its length is 5 while the text form ends at "ab".
TEST_F(Script, HandlersReadTheMessageAndLoseItAfterTheCall) {
  ASSERT_EQ(run(R"(
    r = CNetReceiver:SharedNetReceiver()
    r:RegisterMsgProcessFuncPtr(5, function(m)
      kept = m
      got = string.format('%d %d %d %s %s', m:GetMsgID(), m:GetMsgCode(), m:GetContentLength(),
                          m:GetContentStr(), type(m:GetContentData()))
    end, false)
    r:SendMsgToSelf(5, 'ab\0cd', 5)
  )"), "");
  r->ProcessMsg();
  EXPECT_EQ(global("got"), "5 0 5 ab userdata");
  std::string err = run("return kept:GetMsgID()");
  EXPECT_NE(err.find("invalid 'self' in function 'GetMsgID'"), std::string::npos) << err;
}

TEST_F(Script, NotificationsRouteByCodeAndTheHookSeesOrdinaryMessages) {
  ASSERT_EQ(run(R"(
    order = ''
    local r = CNetReceiver:SharedNetReceiver()
    r:RegisterMsgErrorFuncPtr(12, function(m) order = order .. 'e12,' end)
    r:SetMsgErrorDefaultFuncPtr(function(m) order = order .. 'def' .. m:GetMsgCode() .. ',' end)
    r:SetMsgHook(function(m) order = order .. 'hook' .. m:GetMsgID() .. ',' end)
    r:RegisterMsgProcessFuncPtr(3, function(m) order = order .. 'p3,' end, true)
    r:SetErrorMsgToSelf(12)
    r:SetErrorMsgToSelf(99)
    r:SendMsgToSelf(3, '', 0)
    r:SendMsgToSelf(4, 'x', 1)
  )"), "");
  r->ProcessMsg();
  // Codes 12 and 99 come first, as posted: 12 has its own handler and 99 falls to the default.
  // Message 3 runs its handler and then the hook; message 4 has no handler, so only the hook sees
  // it.
  EXPECT_EQ(global("order"), "e12,def99,p3,hook3,hook4,");
  // A notification carries no frame bytes: no content text, no content pointer.
  ASSERT_EQ(run(R"(
    local r = CNetReceiver:SharedNetReceiver()
    r:RegisterMsgErrorFuncPtr(12, function(m)
      bare = string.format('%d %d %d %s %s', m:GetMsgID(), m:GetMsgCode(), m:GetContentLength(),
                           tostring(m:GetContentStr()), tostring(m:GetContentData()))
    end)
    CNetSender:PostDisconnect()
  )"), "");
  r->ProcessMsg();
  EXPECT_EQ(global("bare"), "0 12 0 nil nil");
  EXPECT_EQ(run("CNetReceiver:SharedNetReceiver():Reset()"), "");
  // Reset must release the script function references taken above, or the count would stay over
  // the fixture's baseline.
  EXPECT_EQ(handlerCount(), baseHandlers);
}

TEST_F(Script, ArgumentsAreCheckedBeforeAnythingHappens) {
  // The chunks pass nil, a string in place of a function, one argument too many, one too few, and
  // a table in place of a string. The function name is enough to identify the error.
  struct Case {
    const char* chunk;
    const char* error;  // a fragment of the expected error
  } cases[] = {
      {"CNetReceiver:SharedNetReceiver():SetMsgHook(nil)", "SetMsgHook"},
      {"CNetReceiver:SharedNetReceiver():RegisterMsgErrorFuncPtr(11, 'f')", "RegisterMsgErrorFuncPtr"},
      {"CNetReceiver:SharedNetReceiver():SetCheckRecv(true, 1)", "SetCheckRecv"},
      {"CNetSender:ConnectWorld('127.0.0.1')", "ConnectWorld"},
      {"CNetMsg:Parse({}, 3)", "Parse"},
  };
  for (const Case& c : cases) {
    std::string err = run(c.chunk);
    EXPECT_NE(err.find(c.error), std::string::npos) << c.chunk << " -> " << err;
  }
  EXPECT_EQ(handlerCount(), baseHandlers);  // no reference issued by a failed call
  r->ProcessMsg();
  EXPECT_TRUE(seen().empty());
}

TEST_F(Script, LengthsAreLimitedToTheStringsBytes) {
  ASSERT_EQ(run(R"(
    local frame = string.char(0,0,0,14, 0,0,1,2, 0,0,0,7) .. 'ab'
    local m = CNetMsg:Parse(frame, 1000)
    parsed = m:GetMsgID() .. ' ' .. m:GetMsgCode() .. ' ' .. m:GetContentStr()
    short = tostring(CNetMsg:Parse(frame, 11))
    local r = CNetReceiver:SharedNetReceiver()
    r:SetMsgHook(function(m) lens = (lens or '') .. m:GetContentLength() .. ',' end)
    r:SendMsgToSelf(1, 'abc', 100)
    r:SendMsgToSelf(1, 'abc', -5)
    r:SendMsgToSelf(1, 'abc', 2)
  )"), "");
  // The id bytes 0,0,1,2 give 1 * 256 + 2 = 258. The frame length 14 is 12 header bytes plus "ab";
  // asking for 1000 is cut to the 14 bytes present, while 11 cannot hold a header and yields nil.
  EXPECT_EQ(global("parsed"), "258 7 ab");
  EXPECT_EQ(global("short"), "nil");
  r->ProcessMsg();
  // For the three-byte string, 100 is cut to 3, -5 becomes 0, and 2 is taken as given.
  EXPECT_EQ(global("lens"), "3,0,2,");
}

TEST_F(Script, CheckRecvModeIsSharedWithTheReceiveThreads) {
  for (bool mode : {false, true}) {
    ASSERT_EQ(run(std::string("local r = CNetReceiver:SharedNetReceiver() r:SetCheckRecv(") +
                  (mode ? "true" : "false") + ") mode = r:IsCheckRecv()"),
              "");
    // The mode set by the script is read back from both C++ and Lua, and both values are tried so
    // that a stuck default cannot pass.
    EXPECT_EQ(r->IsCheckRecv(), mode);
    EXPECT_EQ(global("mode"), mode ? "true" : "false");
  }
}

TEST_F(Script, ScriptsConnectSendAndClose) {
  Listener srv;
  lua_State* L = luaState();
  // The port is known only at run time, so it reaches the fixed chunk as a global.
  lua_pushinteger(L, int(srv.port()));
  lua_setglobal(L, "port");
  ASSERT_EQ(run(R"(
    local r = CNetReceiver:SharedNetReceiver()
    before = tostring(CNetSender:WorldConnection())
    r:RegisterMsgErrorFuncPtr(14, function(m)
      local s = CNetSender:WorldConnection()
      valid = s:SocketValid()
      s:NewNetMsgAndSend(258, 'abcdef', 2)
    end)
    accepted = CNetSender:ConnectWorld('127.0.0.1', port)
  )"), "");
  EXPECT_EQ(global("before"), "nil");
  EXPECT_EQ(global("accepted"), "true");
  Peer p = srv.accept();
  // The code 14 handler runs inside this drain, and it sends the frame read next. Its length
  // argument is 2, so only "ab" of "abcdef" goes out.
  ASSERT_TRUE(drainUntil([&] { return global("valid") == "true"; }));
  EXPECT_EQ(p.recvFrame(), frame(258, "ab"));
  EXPECT_EQ(run("CNetSender:CloseWorld() after = tostring(CNetSender:WorldConnection())"), "");
  EXPECT_EQ(global("after"), "nil");
  EXPECT_TRUE(p.waitClosed());
  EXPECT_EQ(run("CNetSender:PostDisconnect()"), "");
  // Installing the recorder after the post still works, because the notification waits in the
  // queue until drained. A single 12 shows that CloseWorld reported no loss of its own.
  recordErrors();
  ASSERT_TRUE(drainCodes(1));
  EXPECT_EQ(seenCodes(), (std::vector<unsigned>{12}));
}

}  // namespace
