// The share registry: registration rules, the base channel, the script classes and the
// one-shot result callback.
#include <string>

#include "platform/CBaseShare.h"
#include "platform/CShare.h"
#include "tests/platform/PlatformScriptTest.h"

namespace {

// A platform channel that remembers what it was asked to share.
class RecordingShare : public CBaseShare {
 public:
  // Returns 7, and linkContent 8, while the base channel returns 0, so the number a script
  // receives tells which channel and which method answered.
  int text(const char* content) override {
    m_strLast = content ? content : "<null>";
    return 7;
  }
  // The bars keep the four arguments apart, so a swapped order would show. None of them may be
  // null here, unlike in text.
  int linkContent(const char* a, const char* b, const char* c, const char* d) override {
    m_strLast = std::string(a) + "|" + b + "|" + c + "|" + d;
    return 8;
  }
  std::string m_strLast;
};

// Registered the way a platform module registers its channel.
RecordingShare g_channel;
// The constructor runs during static initialisation, so index 3 is taken before the first test
// starts. g_channel is defined above it in the same file and is therefore constructed first.
CShareAppend g_append(3, &g_channel);

class ShareTest : public PlatformScriptTest {
 protected:
  // Both channels outlive the test, so their callbacks are dropped while the fixture's script
  // engine is still there to release them.
  void TearDown() override {
    g_channel.setCallback(0);
    CBaseShare::getInstance()->setCallback(0);
    PlatformScriptTest::TearDown();
  }
};

}  // namespace

TEST_F(ShareTest, RegistryKeepsTheFirstChannelAndGivesTheBaseOneForEmptyOrBadIndices) {
  RecordingShare other;
  EXPECT_EQ(CShare::get(3), &g_channel);
  EXPECT_FALSE(CShare::reg(3, &other));  // taken
  EXPECT_EQ(CShare::get(3), &g_channel);
  for (int index : {-1, 20, 1000}) EXPECT_FALSE(CShare::reg(index, &other)) << index;
  EXPECT_FALSE(CShare::reg(4, nullptr));
  // An index outside 0 to 19 and an empty slot give the same answer, so callers get a channel
  // rather than null. Slot 4 is still empty because the null registration was refused.
  for (int index : {-1, 0, 4, 19, 20}) EXPECT_EQ(CShare::get(index), CBaseShare::getInstance()) << index;
  EXPECT_TRUE(CShare::reg(19, &other));
  EXPECT_EQ(CShare::get(19), &other);
}

TEST_F(ShareTest, ScriptsShareThroughTheChannelOfAnIndex) {
  EXPECT_EQ(eval("CShare.SHARE_WXPENYOU"), "number:0");
  EXPECT_EQ(eval("CShare.SHARE_MAX"), "number:20");
  EXPECT_EQ(eval("CShare.ERR_SUCCESS"), "number:0");
  EXPECT_EQ(eval("CShare.ERR_WXNOTINSTALL"), "number:1");
  EXPECT_EQ(eval("CShare.ERR_WXNOTSUPPORT"), "number:2");
  // No channel at the WeChat index: the base channel shares nothing.
  EXPECT_EQ(eval("CShare:get(CShare.SHARE_WXPENYOU):text('hello')"), "number:0");
  // Called with a dot, the class table is not passed as a first argument, so get has to accept
  // both forms.
  EXPECT_EQ(eval("CShare.get(CShare.SHARE_WXPENYOU):text('hello')"), "number:0");
  EXPECT_EQ(eval("CShare.get(3) == CShare:get(3)"), "boolean:true");
  EXPECT_NE(errorOf("CShare:get('x')").find("'get'"), std::string::npos);
  EXPECT_EQ(eval("CShare:get(CShare.SHARE_WXPENYOU):linkContent('a', 'b', 'c', 'd')"), "number:0");
  EXPECT_EQ(eval("CShare:get(3):text('hi')"), "number:7");
  EXPECT_EQ(g_channel.m_strLast, "hi");
  EXPECT_EQ(eval("CShare:get(3):linkContent('title', 'desc', 'url', 'image')"), "number:8");
  EXPECT_EQ(g_channel.m_strLast, "title|desc|url|image");
  // A wrong argument type and a surplus argument are both errors that name the method, and the
  // refused setCallback leaves no handler behind.
  EXPECT_NE(errorOf("CShare:get(3):setCallback(nil)").find("setCallback"), std::string::npos);
  EXPECT_NE(errorOf("CShare:get(3):text('a', 'b')").find("text"), std::string::npos);
  EXPECT_EQ(g_channel.getResultCallback(), 0);
}

TEST_F(ShareTest, TheResultCallbackIsCalledOnceThenReleased) {
  const int before = engine_->getHandlerCount();
  run("results = {} CShare:get(3):setCallback(function(r) results[#results + 1] = r end)");
  EXPECT_GT(g_channel.getResultCallback(), 0);
  EXPECT_EQ(engine_->getHandlerCount(), before + 1);

  // The result reaches the function and its handler is released: the channel's number returns to 0
  // and the engine's count to its starting value.
  CShare::onResult(3, CShare::ERR_WXNOTINSTALL);
  EXPECT_EQ(g_channel.getResultCallback(), 0);
  EXPECT_EQ(engine_->getHandlerCount(), before);
  CShare::onResult(3, CShare::ERR_SUCCESS);  // nothing left to call
  // "1:1" means one recorded result whose value is 1, ERR_WXNOTINSTALL. The second onResult added
  // nothing.
  EXPECT_EQ(eval("#results .. ':' .. tostring(results[1])"), "string:1:1");

  // Replacing a callback releases the old one; the base channel keeps its own too.
  run("CShare:get(3):setCallback(function() end) CShare:get(3):setCallback(function() end)");
  EXPECT_EQ(engine_->getHandlerCount(), before + 1);
  run("CShare:get(0):setCallback(function(r) baseResult = r end)");
  CShare::onResult(0, CShare::ERR_WXNOTSUPPORT);
  EXPECT_EQ(eval("baseResult"), "number:2");
  EXPECT_EQ(CBaseShare::getInstance()->getResultCallback(), 0);
}

TEST_F(ShareTest, ACallbackThatSharesAgainKeepsTheNewCallback) {
  run("second = nil\n"
      "CShare:get(3):setCallback(function(r)\n"
      "  CShare:get(3):setCallback(function(r2) second = r2 end)\n"
      "  CShare:get(3):text('again')\n"
      "end)");
  // The running callback installs its successor before it returns. Clearing the channel's callback
  // after the call would wipe out the new one, so the old one has to be detached first.
  CShare::onResult(3, CShare::ERR_WXNOTINSTALL);
  EXPECT_EQ(g_channel.m_strLast, "again");
  EXPECT_GT(g_channel.getResultCallback(), 0);  // the retry's callback survived
  CShare::onResult(3, CShare::ERR_SUCCESS);
  EXPECT_EQ(eval("second"), "number:0");
  EXPECT_EQ(g_channel.getResultCallback(), 0);
}

TEST_F(ShareTest, AResultDuringAScriptCallLeavesTheCallersStackAlone) {
  // A channel may finish synchronously, from inside the script's own call.
  run("CShare:get(3):setCallback(function(r) error('callback fails') end)");
  // Stands for a value that a C function in progress keeps on the stack. The callback then fails,
  // and neither its error message nor anything else may remain above that value.
  lua_pushstring(L, "caller's value");
  CShare::onResult(3, CShare::ERR_SUCCESS);
  ASSERT_EQ(lua_gettop(L), 1);
  EXPECT_STREQ(lua_tostring(L, 1), "caller's value");
  EXPECT_EQ(g_channel.getResultCallback(), 0);  // released even though it raised
  lua_settop(L, 0);
}
