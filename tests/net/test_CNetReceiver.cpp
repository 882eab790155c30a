/*
 * Checks how the shared CNetReceiver routes queued messages when ProcessMsg drains them. Tests
 * register script or native callbacks, queue messages through SendMsgToSelf, SetErrorMsgToSelf or
 * AppendMsg, drain, and compare the ordered record of calls with an expected list. A message with
 * code 0 goes to the handler for its id and then to the hook; one with another code goes to the
 * handler for that code, or else to the default. Script callbacks record through the fixture,
 * native ones into g_native, a global that the tests using it clear first.
 */
#include <google/protobuf/wrappers.pb.h>

#include "NetTestSupport.h"

using namespace nettest;

namespace {

class Dispatch : public ReceiverFixture {};

// Script arguments are the id and the content. The length comes from lua_tolstring, so zero bytes
// inside the string do not shorten the message.
int luaSelfSend(lua_State* L) {
  size_t n = 0;
  const char* s = lua_tolstring(L, 2, &n);
  CNetReceiver::SharedNetReceiver()->SendMsgToSelf(unsigned(lua_tonumber(L, 1)), s, int(n));
  return 0;
}
int luaReset(lua_State*) {
  CNetReceiver::SharedNetReceiver()->Reset();
  return 0;
}
// The function at stack index 2 becomes a handler reference first; the receiver then stores that
// reference under the id at index 1.
int luaRegisterProcess(lua_State* L) {
  int ref = engine::LuaEngine::registerHandler(L, 2);
  CNetReceiver::SharedNetReceiver()->RegisterMsgProcessFuncPtr(unsigned(lua_tonumber(L, 1)), ref, false);
  return 0;
}

// Handlers that post, reset or register from inside ProcessMsg look these globals up when they
// run, so call this before the drain.
void registerTestFunctions() {
  lua_State* L = luaState();
  lua_register(L, "self_send", luaSelfSend);
  lua_register(L, "reset", luaReset);
  lua_register(L, "register_process", luaRegisterProcess);
}

std::vector<Seen> g_native;
// Content is left empty, so expected entries for native calls hold an empty string.
void nativeRecorder(CNetMsg* m) { g_native.push_back(Seen{"native", m->GetMsgID(), m->GetMsgCode(), ""}); }

TEST_F(Dispatch, OrdinaryMessageGoesToItsHandlerThenTheHook) {
  r->RegisterMsgProcessFuncPtr(5, recorder("p5"), false);
  recordHook();
  recordErrors();
  r->SendMsgToSelf(5, "five", 4);
  r->SendMsgToSelf(6, "six", 3);  // no handler: the hook only
  r->ProcessMsg();
  std::vector<Seen> want = {{"p5", 5, 0, "five"}, {"hook", 5, 0, "five"}, {"hook", 6, 0, "six"}};
  EXPECT_EQ(seen(), want);
  EXPECT_EQ(r->GetQueueLength(), 0u);
}

TEST_F(Dispatch, NotificationsGoToTheirCodeOrTheDefaultNeverTheHook) {
  r->RegisterMsgErrorFuncPtr(11, recorder("e11"));
  recordErrors();
  recordHook();
  r->SetErrorMsgToSelf(12);
  r->SetErrorMsgToSelf(11);
  std::string serverError = frame(3, "x", 7);  // a server frame with a code is routed by code
  // Parsed from wire bytes, the message keeps its id 3 and content "x". Nothing is registered for
  // code 7, so it ends at the default handler.
  r->AppendMsg(CNetMsg::Parse(serverError.data(), unsigned(serverError.size())));
  r->ProcessMsg();
  std::vector<Seen> want = {{"err", 0, 12, ""}, {"e11", 0, 11, ""}, {"err", 3, 7, "x"}};
  EXPECT_EQ(seen(), want);
}

TEST_F(Dispatch, UnroutedMessagesAreDroppedSilently) {
  r->SetErrorMsgToSelf(12);
  r->SendMsgToSelf(1, "a", 1);
  r->ProcessMsg();
  EXPECT_TRUE(seen().empty());
  EXPECT_EQ(r->GetQueueLength(), 0u);
}

TEST_F(Dispatch, MessagesPostedDuringTheDrainComeAfterThoseQueued) {
  registerTestFunctions();
  // The queue starts as 1, 2. Handler 1 appends 5 while it runs, giving the order 1, 2, 5 within a
  // single ProcessMsg.
  r->RegisterMsgProcessFuncPtr(1, makeHandler("return function(m) record('p1', m) self_send(5, 'later') end"), false);
  r->RegisterMsgProcessFuncPtr(5, recorder("p5"), false);
  r->RegisterMsgProcessFuncPtr(2, recorder("p2"), false);
  r->SendMsgToSelf(1, "first", 5);
  r->SendMsgToSelf(2, "second", 6);
  r->ProcessMsg();
  std::vector<Seen> want = {{"p1", 1, 0, "first"}, {"p2", 2, 0, "second"}, {"p5", 5, 0, "later"}};
  EXPECT_EQ(seen(), want);
}

TEST_F(Dispatch, ResetInsideAHandlerDropsWhatIsStillQueued) {
  registerTestFunctions();
  r->RegisterMsgProcessFuncPtr(1, makeHandler("return function(m) record('p1', m) reset() end"), false);
  r->SendMsgToSelf(1, "a", 1);
  r->SendMsgToSelf(1, "b", 1);
  // By the time the first handler resets, "b" and this notification are both waiting, so the drop
  // covers ordinary messages and notifications alike.
  r->SetErrorMsgToSelf(12);
  r->ProcessMsg();
  ASSERT_EQ(seen().size(), 1u);
  EXPECT_EQ(seen()[0].content, "a");
  EXPECT_EQ(r->GetQueueLength(), 0u);
  EXPECT_EQ(handlerCount(), baseHandlers);  // Reset released the running handler too
  r->SendMsgToSelf(1, "c", 1);
  r->ProcessMsg();
  EXPECT_EQ(seen().size(), 1u);
}

TEST_F(Dispatch, ReplacingAHandlerReleasesTheOldOne) {
  int first = recorder("old");
  r->RegisterMsgProcessFuncPtr(9, first, false);
  r->RegisterMsgErrorFuncPtr(40, recorder("old"));
  r->SetMsgHook(recorder("oldhook"));
  r->SetMsgErrorDefaultFuncPtr(recorder("olddefault"));
  // Counted with the four old handlers stored. A replacement that failed to release its
  // predecessor would raise the later count above this one.
  int afterFirst = handlerCount();
  r->RegisterMsgProcessFuncPtr(9, recorder("new"), false);
  r->RegisterMsgErrorFuncPtr(40, recorder("new"));
  r->SetMsgHook(recorder("hook"));
  r->SetMsgErrorDefaultFuncPtr(recorder("default"));
  EXPECT_EQ(handlerCount(), afterFirst);  // four released, four stored
  r->SendMsgToSelf(9, "", 0);
  r->SetErrorMsgToSelf(40);
  // Code 41 has no slot of its own, so it shows which default handler is in force.
  r->SetErrorMsgToSelf(41);
  r->ProcessMsg();
  std::vector<Seen> want = {{"new", 9, 0, ""}, {"hook", 9, 0, ""}, {"new", 0, 40, ""}, {"default", 0, 41, ""}};
  EXPECT_EQ(seen(), want);
  r->Reset();
  EXPECT_EQ(handlerCount(), baseHandlers);
}

TEST_F(Dispatch, AHandlerThatReplacesItsOwnSlotFinishesItsCall) {
  registerTestFunctions();
  // The handler overwrites slot 3 before it records. Its own reference is released at that point,
  // yet the running call must still reach record: "x" gives "first", and "y" already finds the new
  // handler.
  r->RegisterMsgProcessFuncPtr(
      3, makeHandler("return function(m) register_process(3, function(m2) record('second', m2) end) "
                     "record('first', m) end"),
      false);
  r->SendMsgToSelf(3, "x", 1);
  r->SendMsgToSelf(3, "y", 1);
  r->ProcessMsg();
  std::vector<Seen> want = {{"first", 3, 0, "x"}, {"second", 3, 0, "y"}};
  EXPECT_EQ(seen(), want);
}

TEST_F(Dispatch, AFailingHandlerDoesNotStopTheDrain) {
  r->RegisterMsgProcessFuncPtr(1, makeHandler("return function(m) error('boom') end"), false);
  recordHook();
  r->SendMsgToSelf(1, "a", 1);
  r->SendMsgToSelf(2, "b", 1);
  r->ProcessMsg();
  // The script error in handler 1 skips neither the hook for the same message nor the message
  // after it.
  std::vector<Seen> want = {{"hook", 1, 0, "a"}, {"hook", 2, 0, "b"}};
  EXPECT_EQ(seen(), want);
}

TEST_F(Dispatch, NativeCallbacksRunAfterTheScriptAndYieldToScriptRegistration) {
  g_native.clear();
  // Code 20 has its own native callback and 21 falls to the native default, so the two entries
  // cover both routes.
  r->RegisterMsgErrorFuncPtr(20, nativeRecorder);
  r->SetMsgErrorDefaultFuncPtr(nativeRecorder);
  r->SetErrorMsgToSelf(20);
  r->SetErrorMsgToSelf(21);
  r->ProcessMsg();
  ASSERT_EQ(g_native.size(), 2u);
  EXPECT_EQ(g_native[0].code, 20u);
  EXPECT_EQ(g_native[1].code, 21u);

  // A script registration on the same code replaces the native callback.
  g_native.clear();
  r->RegisterMsgErrorFuncPtr(20, recorder("script"));
  r->SetErrorMsgToSelf(20);
  r->ProcessMsg();
  EXPECT_TRUE(g_native.empty());
  ASSERT_EQ(seen().size(), 1u);
  // And a native one releases the script handler.
  r->RegisterMsgErrorFuncPtr(20, nativeRecorder);
  r->SetMsgErrorDefaultFuncPtr(nativeRecorder);
  EXPECT_EQ(handlerCount(), baseHandlers);
}

TEST_F(Dispatch, ResetReleasesEveryScriptHandlerButKeepsTheNativeDefault) {
  g_native.clear();
  r->SetMsgErrorDefaultFuncPtr(nativeRecorder);
  r->RegisterMsgErrorFuncPtr(30, recorder("e30"));
  r->RegisterMsgErrorFuncPtr(31, nativeRecorder);
  r->RegisterMsgProcessFuncPtr(1, recorder("p1"), false);
  recordHook();
  r->Reset();
  EXPECT_EQ(handlerCount(), baseHandlers);
  r->SetErrorMsgToSelf(30);  // its slot went with the table: the default takes it
  r->SetErrorMsgToSelf(31);
  r->SendMsgToSelf(1, "a", 1);  // neither a process handler nor a hook is left
  r->ProcessMsg();
  EXPECT_TRUE(seen().empty());
  std::vector<Seen> want = {{"native", 0, 30, ""}, {"native", 0, 31, ""}};
  EXPECT_EQ(g_native, want);
}

TEST_F(Dispatch, ProtobufSelfMessagesCarryTheSerializedContent) {
  recordHook();
  google::protobuf::StringValue v;
  v.set_value("payload");
  r->SendMsgToSelf(77, &v);
  r->ProcessMsg();
  ASSERT_EQ(seen().size(), 1u);
  // The expected bytes are the protobuf encoding of the whole message, not the bare text
  // "payload".
  EXPECT_EQ(seen()[0].content, v.SerializeAsString());
}

TEST_F(Dispatch, ScriptSelfSendIsLimitedToTheStringLength) {
  recordHook();
  lua_State* L = luaState();
  struct Case {
    double len;
    const char* want;
  } cases[] = {{3, "abc"}, {99, "abcdef"}, {-1, ""}, {0, ""}};
  for (const Case& c : cases) {
    lua_settop(L, 0);
    // Two nils put the string at stack index 3, where lua_tostring reads it back.
    lua_pushnil(L);
    lua_pushnil(L);
    lua_pushstring(L, "abcdef");
    r->SendMsgToSelf(L, 4, lua_tostring(L, 3), c.len);
  }
  lua_settop(L, 0);
  r->ProcessMsg();
  ASSERT_EQ(seen().size(), 4u);
  // Messages come out in the order they were sent, so entry i belongs to case i: 99 is cut to the
  // six characters of "abcdef", and -1 counts as 0.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(seen()[i].content, cases[i].want) << i;
}

}  // namespace
