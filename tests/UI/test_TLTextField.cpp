// Input windows: text typed through the engine's text input dispatcher into the window's field,
// filtered by model and limit, masked, deleted, and the keyboard attached and detached.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}
#include <tolua++.h>

#include "../text/TextFixture.h"
#include "UI/TLTextFieldDelegate.h"
#include "UI/TLWindow.h"
#include "engine/IMEDispatcher.h"
#include "engine/gl/Sprite.h"
#include "engine/script/LuaEngine.h"

TOLUA_API int tolua_windowsapi_open(lua_State* L);

namespace {

// Builds one input window, w, and a second plain window to take the focus from it. Script
// callbacks append their names to the global log, so a test sees which callbacks ran and in what
// order. Typed text enters at the view and reaches the field while that field is attached to the
// keyboard.
class Input : public texttest::TextTest {
 protected:
  // The base set-up has to run first, since the font and the scene used below come from it.
  void SetUp() override {
    TextTest::SetUp();
    engine::LuaEngine* eng = engine::LuaEngine::defaultEngine();
    engine::ScriptEngineManager::shared()->setScriptEngine(eng);
    L = eng->getLuaState();
    // The default engine keeps one script state across tests, so the window classes are registered
    // on the first set-up and found there by later ones.
    static bool opened = false;
    if (!opened) {
      tolua_windowsapi_open(L);
      opened = true;
    }
    ASSERT_TRUE(font_->createFontTexture());
    run(R"(
      log = ''
      local n = Node:create() n:setContentSize(Size(150, 40))
      w = TLWindow:createEditLabel(n, TL_WINDOW_INPUT, 0, 'name?')
      other = TLWindow:createWindow(Node:create())
      keep = Node:create() keep:addChild(n)
      w:RegisterEvent(TL_EVENT_ENCHANGED, function() log = log .. 'changed,' end)
      w:RegisterInputTextErrorFunc(function() log = log .. 'error,' end)
      w:RegisterInputReturnCallbackHandler(function() log = log .. 'return,' end)
      w:RegisterKeyboardStateHandler(function() log = log .. 'shown,' end, function() log = log .. 'hidden,' end)
    )");
    // keep carries the input window's node into the scene, so the field sits in the scene's tree
    // and not in a loose one.
    scene->addChild(global<engine::Node>("keep"));
    window = global<TLWindow>("w");
    other = global<TLWindow>("other");
    // These references keep both pointers valid once the script drops its globals; TearDown gives
    // them back.
    window->retain();
    other->retain();
    field = window->GetInputDelegate()->GetTextField();
  }
  // Script globals go first, then the references taken in SetUp, and the base comes last because
  // the scene belongs to it. A test that lets window go early must put another retained window in
  // its place, or the release here has nothing to work on.
  void TearDown() override {
    run("w = nil other = nil keep = nil");
    other->release();
    window->release();
    EXPECT_EQ(lua_gettop(L), 0);
    TextTest::TearDown();
  }
  void run(const std::string& code) {
    if (luaL_dostring(L, code.c_str()) != 0) ADD_FAILURE() << lua_tostring(L, -1);
    lua_settop(L, 0);
  }
  // A failing expression is not reported here: the error message becomes the returned string, so
  // it shows up in the caller's comparison. A result without a string form gives "?".
  std::string str(const std::string& expr) {
    luaL_dostring(L, ("return tostring(" + expr + ")").c_str());
    std::string s = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    lua_settop(L, 0);
    return s;
  }
  std::string take() {
    std::string s = str("log");
    run("log = ''");
    return s;
  }
  // A bound object is a userdata that holds a pointer to the native one, hence the extra
  // dereference. Nothing checks T against the real class, so the caller must name the right one.
  // The result is null when the global is not a userdata, and no reference is taken.
  template <typename T>
  T* global(const char* name) {
    lua_getglobal(L, name);
    T* p = lua_isuserdata(L, -1) ? *static_cast<T**>(lua_touserdata(L, -1)) : nullptr;
    lua_settop(L, 0);
    return p;
  }
  // Sends the whole string as a single piece with its length in bytes; the filters and the limit
  // judge it as one.
  void type(const std::string& text) { view->handleInsertText(text.c_str(), static_cast<int>(text.size())); }

  lua_State* L = nullptr;
  TLWindow* window = nullptr;
  TLWindow* other = nullptr;
  // Borrowed from the window's input delegate and not retained, so a test that lets the window go
  // must retain the field first.
  TLTextField* field = nullptr;
};

TEST_F(Input, TheFieldStartsOnThePlaceholderAndPressingAttachesTheKeyboard) {
  EXPECT_EQ(str("w:GetIsInput()"), "true");
  EXPECT_EQ(field->getParent(), window->GetRootNode());
  // The qualified call reads the string the label draws, here the placeholder, while GetInputText
  // gives what was typed. The two also differ in password mode.
  EXPECT_STREQ(field->TLLabelRichTex::getRichString(), "name?");
  // Half grey at half opacity marks the placeholder; typed text turns the colour to 255.
  EXPECT_EQ(field->getColor().r, 127);
  EXPECT_EQ(field->getOpacity(), 127);
  EXPECT_FLOAT_EQ(window->GetInputDelegate()->GetTextFieldSize().width, 150);
  EXPECT_TRUE(texttest::LogCount("m_kTextFieldSize width = 150.000000, height = 40.000000") == 1);
  type("x");  // nothing attached: nothing typed
  EXPECT_EQ(str("w:GetInputText()"), "");
  run("w:ButtonDown()");
  EXPECT_EQ(str("w:IsInputOpenIME()"), "true");
  EXPECT_TRUE(view->isKeyboardShown());
  EXPECT_TRUE(field->getCursor()->isVisible());
  EXPECT_EQ(take(), "shown,");
  type("ab");
  EXPECT_EQ(str("w:GetInputText()"), "ab");
  EXPECT_EQ(take(), "changed,");
  EXPECT_EQ(field->getColor().r, 255);
  EXPECT_GT(field->getCursor()->getPositionX(), field->getCursorBasePos().x);
  // Another window taking the focus closes the keyboard.
  run("other:ButtonDown()");
  EXPECT_EQ(str("w:IsInputOpenIME()"), "false");
  EXPECT_FALSE(view->isKeyboardShown());
  EXPECT_FALSE(field->getCursor()->isVisible());
  EXPECT_EQ(take(), "hidden,");
  // Closing by hand reports the same way as losing the focus to another window.
  run("w:ButtonDown() w:CloseInputIME()");
  EXPECT_EQ(take(), "shown,hidden,");
}

// A piece is taken or refused whole: "7a" leaves the number field empty instead of leaving a 7.
// The byte strings are UTF-8, one character of three bytes and one of two.
TEST_F(Input, EachModelFiltersWholePiecesAndCallsTheErrorHandler) {
  struct Case {
    int model;
    const char* piece;
    bool accepted;
  };
  const Case cases[] = {
      {TL_INPUT_TEXT_MODEL_NORMAL, "a b!", true},   {TL_INPUT_TEXT_MODEL_NORMAL, "\xe4\xb8\xad", true},
      {TL_INPUT_TEXT_MODEL_NUMBER, "7", true},      {TL_INPUT_TEXT_MODEL_NUMBER, "7a", false},
      {TL_INPUT_TEXT_MODEL_NUMBER, "-", false},     {TL_INPUT_TEXT_MODEL_ENGLISH, "abc", true},
      {TL_INPUT_TEXT_MODEL_ENGLISH, "123", true},   {TL_INPUT_TEXT_MODEL_ENGLISH, "a1", false},
      {TL_INPUT_TEXT_MODEL_ENGLISH, " ", false},    {TL_INPUT_TEXT_MODEL_ENGLISH, "\xc3\xa9", false},
      {TL_INPUT_TEXT_MODEL_ENGLISHNUMBER, "Zz", true}, {TL_INPUT_TEXT_MODEL_ENGLISHNUMBER, "a.", false},
      {TL_INPUT_TEXT_MODEL_PASSWORD, "abc", true},  {TL_INPUT_TEXT_MODEL_PASSWORD, "\xe4\xb8\xad", false},
  };
  run("w:ButtonDown()");
  for (const Case& c : cases) {
    // The log is cleared last, so whatever setting the model and the text may log does not count
    // against the piece.
    run("w:SetInputTextModel(" + std::to_string(c.model) + ") w:SetInputText('') log = ''");
    type(c.piece);
    EXPECT_EQ(str("w:GetInputText()"), c.accepted ? c.piece : "") << c.model << " '" << c.piece << "'";
    EXPECT_EQ(take(), c.accepted ? "changed," : "error,") << c.model << " '" << c.piece << "'";
  }
  // A newline is text to every model but normal: refused, the keyboard stays open on return.
  run("w:SetInputTextModel(TL_INPUT_TEXT_MODEL_NUMBER) w:SetInputText('')");
  type("5\n");
  EXPECT_EQ(str("w:GetInputText()"), "5");
  EXPECT_EQ(str("w:IsInputOpenIME()"), "true");
}

TEST_F(Input, TheLimitIsTestedBeforeEachPieceWithThreeByteCharactersCountingTwo) {
  run("w:ButtonDown() w:SetInputLimit(4)");
  // "ab" makes 2 and the three-byte character adds 2, which gives exactly 4. The width is then no
  // longer under the limit, so "c" is refused with an error and the text stays as it was.
  type("ab");
  EXPECT_EQ(field->getCharCount(), 2);
  type("\xe4\xb8\xad");
  EXPECT_EQ(field->getCharCount(), 4);
  take();
  type("c");
  EXPECT_EQ(take(), "error,");
  EXPECT_EQ(str("w:GetInputText()"), "ab\xe4\xb8\xad");
  // Under the limit a piece may carry the width past it.
  run("w:SetInputText('abc') w:SetInputLimit(4)");
  type("\xe4\xb8\xad\xe4\xb8\xad");
  EXPECT_EQ(field->getCharCount(), 7);
  // Deleting takes the whole last character.
  view->handleDeleteBackward();
  EXPECT_EQ(str("w:GetInputText()"), "abc\xe4\xb8\xad");
}

TEST_F(Input, PasswordModeShowsOneStarPerByteAndKeepsTheClearInput) {
  run("w:ButtonDown() w:SetInputTextModel(TL_INPUT_TEXT_MODEL_PASSWORD)");
  type("ab");
  type("12");
  EXPECT_EQ(str("w:GetInputText()"), "ab12");
  EXPECT_STREQ(field->TLLabelRichTex::getRichString(), "****");
  EXPECT_TRUE(field->isSecureTextEntry());
  // Leaving password mode redraws the existing input in clear at once, without another key.
  run("w:SetInputTextModel(TL_INPUT_TEXT_MODEL_NORMAL)");
  EXPECT_STREQ(field->TLLabelRichTex::getRichString(), "ab12");
}

TEST_F(Input, TheReturnKeyModes) {
  struct Case {
    int mode;
    const char* typed;
    const char* text;
    bool open;
    const char* log;
  };
  const Case cases[] = {
      {1, "hi\nthere", "hi", false, "changed,hidden,"},  // inserts the text before the newline, then closes
      {0, "hi\n", "", false, "hidden,"},                 // closes, inserts nothing
      {2, "hi\n", "", true, "return,"},                  // the script decides; nothing inserted
      {7, "\n", "", false, "hidden,"},                   // any other value acts as 1
  };
  for (const Case& c : cases) {
    // The keyboard is opened again for each case because most modes close it, and the "shown" this
    // logs is wiped before typing starts.
    run("w:SetInputText('') w:ButtonDown() w:SetInputApendLine(" + std::to_string(c.mode) + ") log = ''");
    // In mode 1 "hi\nthere" keeps "hi" and drops what follows the newline. With mode 7 nothing
    // stands before the newline, so no change is reported, just the closing.
    type(c.typed);
    EXPECT_EQ(str("w:GetInputText()"), c.text) << c.mode;
    EXPECT_EQ(str("w:IsInputOpenIME()"), c.open ? "true" : "false") << c.mode;
    EXPECT_EQ(take(), c.log) << c.mode;
    // Mode 2 leaves the keyboard open; closing it here lets the next case start from the same
    // state.
    run("w:CloseInputIME()");
  }
}

TEST_F(Input, DeletingTheLastCharacterBringsThePlaceholderBack) {
  run("w:ButtonDown()");
  type("a");
  take();
  view->handleDeleteBackward();
  EXPECT_EQ(str("w:GetInputText()"), "");
  EXPECT_EQ(take(), "changed,");
  EXPECT_STREQ(field->TLLabelRichTex::getRichString(), "name?");
  EXPECT_EQ(field->getColor().r, 127);
  EXPECT_FLOAT_EQ(field->getCursor()->getPositionX(), field->getCursorBasePos().x);
  // Deleting from an empty field reports no change.
  view->handleDeleteBackward();
  EXPECT_EQ(take(), "");
  // Typed markup is laid out as rich text like any other: the tag goes to the markup handler.
  run("TLFontTex:setParseRichTextHandler(function(k, v, label) log = log .. 'tag ' .. k .. '=' .. v .. ',' end)");
  type("[k:v]");
  EXPECT_EQ(str("w:GetInputText()"), "[k:v]");
  // The tag is reported before the change because the new text is laid out first; the input itself
  // keeps the raw markup.
  EXPECT_EQ(take(), "tag k=v,changed,");
  // The handler id is static and would outlive this test, so it is released and set to 0 by hand.
  engine::ScriptEngineManager::shared()->getScriptEngine()->removeScriptHandler(TLFontTex::ms_nParseHandle);
  TLFontTex::ms_nParseHandle = 0;
}

// The field is kept alive past its window to prove that its delegate pointer is cleared instead of
// left dangling.
TEST_F(Input, AWindowGoingFirstLeavesItsFieldWithoutADelegate) {
  run("w:ButtonDown()");
  field->retain();
  run("w = nil");
  window->release();
  window = nullptr;
  engine::AutoreleasePool::current()->drain();
  EXPECT_EQ(field->getDelegate(), nullptr);
  type("late");  // still attached: typed straight into the field, nothing else to reach
  EXPECT_STREQ(field->getRichString(), "late");
  field->release();
  // TearDown releases window, so a fresh retained one takes the place of the one that went.
  window = TLWindow::createWindow(nullptr);
  window->retain();
}

}  // namespace
