// The loader, clip node and frame classes and the node functions as scripts see them, through
// the generated script API.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "bindings/ApiBinding.h"
#include "engine/script/LuaEngine.h"
#include "tests/anim/loader/LoaderFixture.h"
#include "tests/support/ScriptApiSupport.h"

namespace animtest {
namespace {

// Runs Lua snippets through eval and errorOf and checks the text that comes back against what the
// loader, the clip and frame classes and the node functions should give. The base fixture is set
// up first and the script API opened on top of it; tear-down goes the other way, with the leak
// check before the base is taken down. Scripts and C++ share one MCLoader, so a request started in
// Lua is finished by pumping the engine from C++.
class LoaderScriptTest : public LoaderTest, protected kivotest::ScriptApi {
 protected:
  void SetUp() override {
    LoaderTest::SetUp();
    ASSERT_TRUE(openScriptApi());
    // Taken after the API is open, so the tests count only handlers that their own scripts add.
    handlersBefore_ = engine_->getHandlerCount();
    lua_settop(L, 0);
  }
  void TearDown() override {
    expectNothingLeaked();
    LoaderTest::TearDown();
  }
};

TEST_F(LoaderScriptTest, LoaderOperations) {
  // The nil comparisons are made in Lua, so only a boolean has to cross back as text.
  EXPECT_EQ(eval("local l = MCLoader:sharedMCLoader(); l:loadIndexFile('anim/index', 'anim/frames')"
                 " return l:getSymbol('hero') ~= nil and l:getSymbol('nobody') == nil"),
            "true");
  // The size is the displayed one, 30 x 10, although the region in the atlas is turned; the three
  // values join to 30x10true.
  EXPECT_EQ(eval("local f = MCLoader:sharedMCLoader():loadSpriteFrame('bar')"
                 " local r = f:getRect() return r.size.width .. 'x' .. r.size.height .. tostring(f:isRotated())"),
            "30x10true");
  // A null frame reaches Lua as nil, and eval gives nil as an empty string.
  EXPECT_EQ(eval("return MCLoader:sharedMCLoader():loadSpriteFrame('nothing')"), "");
  // 2 is the width of the default picture, which stands in for a frame that cannot be found.
  EXPECT_EQ(eval("local s = MCLoader:sharedMCLoader():loadSprite('nothing') return s:getContentSize().width"), "2");
  EXPECT_EQ(eval("return MCLoader:sharedMCLoader():loadTexture('atlas/ui.png'):getPixelsWide()"), "40");
  EXPECT_EQ(eval("return MCLoader:sharedMCLoader():getTexturePath('atlas/ui.png')"),
            AssetsManager::sharedAssetsManager()->getRealPath("atlas/ui.png"));
  EXPECT_EQ(eval("local s = MCLoader:sharedMCLoader():loadSpriteAsync('red') return s:isVisible()"), "false");
  // Lets the request started by the last script finish, so that none is still pending when the
  // test ends.
  ASSERT_TRUE(pumpUntil([] { return MCLoader::sharedMCLoader()->getPendingRequestCount() == 0; }));
}

TEST_F(LoaderScriptTest, StringArgumentsAreRequired) {
  // The first two calls pass too few arguments and the third one too many; each must end in a Lua
  // error that names the problem.
  for (const char* code : {"MCLoader:sharedMCLoader():loadSprite()",
                           "MCLoader:sharedMCLoader():loadIndexFile('anim/index')",
                           "MCLoader:sharedMCLoader():loadTexture('a', 'b')"}) {
    const std::string error = errorOf(code);
    EXPECT_NE(error.find("error in function"), std::string::npos) << code << ": " << error;
  }
  // The binding passes nil as a null string, which names nothing.
  EXPECT_EQ(eval("return MCLoader:sharedMCLoader():getSymbol(nil) == nil and"
                 " MCLoader:sharedMCLoader():loadSpriteFrame(nil) == nil"),
            "true");
}

TEST_F(LoaderScriptTest, TextureArrivesAtTheHandlerOnce) {
  // The results go into globals because the handlers run after this chunk has returned, and later
  // eval calls have to read them.
  eval("calls = 0; loaded = nil"
       " MCLoader:sharedMCLoader():loadTextureAsync('atlas/ui.png', function(t) calls = calls + 1; loaded = t end)"
       " MCLoader:sharedMCLoader():loadTextureAsync('bar', function(t) barWidth = t:getPixelsWide() end)");
  EXPECT_EQ(engine_->getHandlerCount(), handlersBefore_ + 2);
  ASSERT_TRUE(pumpUntil([&] { return eval("return calls == 1 and barWidth ~= nil") == "true"; }));
  EXPECT_EQ(eval("return loaded:getPixelsWide()"), "40");
  EXPECT_EQ(eval("return barWidth"), "40") << "a frame name loads its atlas";
  // Three more frames after the arrival would show up a handler that is called again.
  for (int i = 0; i < 3; ++i) engine::Director::getInstance()->mainLoop(1.0f / 60);
  EXPECT_EQ(eval("return calls"), "1");
}

TEST_F(LoaderScriptTest, TextureHandlerMayBeAnyValue) {
  // 7 and nil are accepted as handlers but register nothing, so only the function in the third
  // call raises the count.
  eval("MCLoader:sharedMCLoader():loadTextureAsync('atlas/ui.png', 7)"
       " MCLoader:sharedMCLoader():loadTextureAsync('atlas/ui.png', nil)"
       " failed = 'no' MCLoader:sharedMCLoader():loadTextureAsync('atlas/none.png', function(t) failed = tostring(t) end)");
  EXPECT_EQ(engine_->getHandlerCount(), handlersBefore_ + 1);
  // The value 'no' is replaced only when the handler runs, so this waits for the failed load to be
  // reported too.
  ASSERT_TRUE(pumpUntil([&] { return eval("return failed") != "no"; }));
  EXPECT_EQ(eval("return failed"), "nil");
}

TEST_F(LoaderScriptTest, ClipNodeAndFrameClasses) {
  EXPECT_EQ(eval("local c = ClipNode:clipNode() local r = c:getClipRegion() return r.size.width"), "0");
  // getClipRegion hands out a copy: writing 99 into r leaves the node's width at 3.
  EXPECT_EQ(eval("local c = ClipNode:clipNode(Rect:new(1, 2, 3, 4)) local r = c:getClipRegion()"
                 " r.size.width = 99 return c:getClipRegion().size.width"),
            "3");
  EXPECT_EQ(eval("local c = ClipNode:clipNode(Rect:new(1, 2, 3, 4)) c:removeClipRegion()"
                 " c:setClipRegion(Rect:new(5, 6, 7, 8)) return c:getClipRegion().origin.y"),
            "6");
  // Writing to b changes only a copy. Assigning the whole property does take effect, giving width
  // 5 with the old height 40, while the content size keeps the 30 from creation. initWithBox comes
  // last in the expression, after the other values have been read.
  EXPECT_EQ(eval("local f = MCFrame:createWithBox(Rect:new(1, 2, 30, 40))"
                 " local b = f.mcBoundingBox b.size.width = 0"
                 " f.mcBoundingBox = Rect:new(0, 0, 5, f.mcBoundingBox.size.height)"
                 " return f.mcBoundingBox.size.width .. ',' .. f.mcBoundingBox.size.height .. ','"
                 " .. f:getContentSize().width .. ',' .. tostring(f:initWithBox(Rect:new(0, 0, 2, 2)))"),
            "5,40,30,true");
  EXPECT_EQ(eval("local f = MCFrame:createWithBox(Rect:new(0, 0, 1, 1)) f:setClipRegion(Rect:new(0, 0, 9, 9))"
                 " return f:getClipRegion().size.width"),
            "9");
}

TEST_F(LoaderScriptTest, NodeFunctions) {
  // The origin is minus the anchor times the size: -0.5 * 100 = -50 and -0.5 * 40 = -20.
  EXPECT_EQ(eval("local n = Node:create() n:setContentSize(Size:new(100, 40)) n:setAnchorPoint(Point:new(0.5, 0.5))"
                 " local r = getBoundingBox(n) return r.origin.x .. ',' .. r.origin.y .. ',' .. r.size.width"),
            "-50,-20,100");
  EXPECT_EQ(eval("local f = MCFrame:createWithBox(Rect:new(1, 2, 3, 4)) return toFrame(f).mcBoundingBox.origin.y"),
            "2");
  // A plain sprite passes toSprite and no other cast tried here; a refused cast gives nil, not an
  // error.
  EXPECT_EQ(eval("local s = Sprite:create() return toSprite(s) ~= nil and toFrame(s) == nil and toRect(s) == nil"
                 " and toTTFText(s) == nil and toBMText(s) == nil and toParticle(s) == nil"),
            "true");
  EXPECT_EQ(eval("return toSprite(Node:create())"), "");
  EXPECT_EQ(eval("local s = Sprite:create() return toMovieClip(s) == nil and toTLModel(s) == nil"
                 " and toMovieClip(nil) == nil"),
            "true");
  // A number is not a node, so this is an argument error that names the function, unlike the nil
  // for a node of another class.
  EXPECT_NE(errorOf("toTLModel(1)").find("toTLModel"), std::string::npos);
}

TEST_F(LoaderScriptTest, RichTextCastGivesTheLabelClass) {
  EXPECT_EQ(eval("local label = TLLabelRichTex:create('', 16) local n = label"
                 " return toTLRichTex(n) ~= nil and toTLRichTex(n):getFontSize() == 16 and toTLRichTex(Sprite:create()) == nil"),
            "true");
  // For a 30 x 10 label the box starts at 15, -5: half the width to the right and half the height
  // down.
  EXPECT_EQ(eval("local label = TLLabelRichTex:create('', 16) label:setContentSize(Size:new(30, 10))"
                 " local r = getBoundingBox(label) return r.origin.x .. ',' .. r.origin.y"),
            "15,-5");
}

}  // namespace
}  // namespace animtest
