// What scripts see of the window classes: the shared constants, every operation by its script
// name, argument checks and proxies of windows that have gone.
#include "WindowTestSupport.h"

using namespace wintest;

namespace {

// Checks the surface that scripts program against: constant values, function names and the errors
// raised for bad calls. The first two tests walk a table in Lua and append each mismatch to the
// script's global log, so an empty take() means success and a failure names the entries at fault.
// The third runs each call under pcall and looks for a piece of the error text, using one window
// kept alive by the manager and one that has been destroyed while its script proxy remains.
class WindowApi : public Stage {};

// Scripts may hold these numbers, so a change here breaks them. The composite window types are
// sums of flags: 513 = 512 + 1, 577 = 512 + 64 + 1, 385 = 256 + 128 + 1 and 49 = 32 + 16 + 1. The
// drag and drop type thus leaves out flag 8. A constant that is missing altogether is logged as
// "NAME=nil". Constants absent from the table are not checked, so a new one has to be added by
// hand.
TEST_F(WindowApi, TheWindowVocabularyHasItsValues) {
  run(R"(
    local expected = {
      TL_WINDOW_FLAG_ENABLE = 1, TL_WINDOW_FLAG_PRESSED = 2, TL_WINDOW_FLAG_DBLCLKED = 4,
      TL_WINDOW_FLAG_DROP_DRAG = 8, TL_WINDOW_FLAG_TOUCH_OFF_DROP_DRAG = 16,
      TL_WINDOW_FLAG_RECEIVE_DROP_DRAG = 32, TL_WINDOW_FLAG_SCROLL = 64, TL_WINDOW_FLAG_INPUT = 128,
      TL_WINDOW_FLAG_CLIP = 256, TL_WINDOW_FLAG_CONTAINER = 512,
      TL_WINDOW_UNIVARSAL = 1, TL_WINDOW_CONTAINER = 513, TL_WINDOW_SCROLL = 577, TL_WINDOW_INPUT = 385,
      TL_WINDOW_DRAG_DROP = 49,
      TL_EVENT_BUTTON_DOWN = 0, TL_EVENT_BUTTON_UP = 1, TL_EVENT_BUTTON_DBLCLK = 2, TL_EVENT_MOUSE_MOVE = 3,
      TL_EVENT_BUTTON_CLICK = 4, TL_EVENT_BUTTON_RELEASE = 5, TL_EVENT_LOST_FOCUS = 6,
      TL_EVENT_ADJUST_LAYOUT = 7, TL_EVENT_DROP_DRAG_START = 8, TL_EVENT_DROP_DRAG_RECEIVE = 9,
      TL_EVENT_DROP_DRAG_END = 10, TL_EVENT_DROP_DRAG_CANCEL = 11,
      TL_EVENT_SCROLL_CALCULATE_SCROLL_MAX_LENGTH = 12, TL_EVENT_SCROLL_ON_SCROLL = 13,
      TL_EVENT_SCROLL_NEED_ELEMENT = 14, TL_EVENT_ACTION = 15, TL_EVENT_ENCHANGED = 16,
      TL_EVENT_LONG_PRESS = 17, TL_EVENT_DESTORY = 18,
      TL_EVENT_RESULT_NOT_SET_EVENT = -1, TL_EVENT_RESULT_DROP_DRAG_START_FAILED = 0,
      TL_EVENT_RESULT_DROP_DRAG_START_SUCCEED = 1, TL_EVENT_RESULT_DROP_DRAG_CANCEL = 2,
      TL_EVENT_RESULT_DROP_DRAG_RECEIVE_FAILED = 3, TL_EVENT_RESULT_DROP_DRAG_RECEIVE_SUCCEED = 4,
      TL_EVENT_RESULT_EXEC_LUA_FAILED = 5, TL_EVENT_RESULT_BUBLE_UP = 6, TL_EVENT_RESULT_DEFAULT_PROCESS = 7,
      TL_SCROLL_TYPE_NONE = 0, TL_SCROLL_TYPE_LEFT_RIGHT = 1, TL_SCROLL_TYPE_UP_DOWN = 2, TL_SCROLL_TYPE_FREE = 3,
      TL_BUTTON_LOCATION_NONE = 0, TL_BUTTON_LOCATION_LEFT = 1, TL_BUTTON_LOCATION_RIGHT = 2,
      TL_BUTTON_LOCATION_TOP = 3, TL_BUTTON_LOCATION_BOTTOM = 4,
      TL_INPUT_TEXT_MODEL_NORMAL = 0, TL_INPUT_TEXT_MODEL_NUMBER = 1, TL_INPUT_TEXT_MODEL_ENGLISH = 2,
      TL_INPUT_TEXT_MODEL_PASSWORD = 3, TL_INPUT_TEXT_MODEL_ENGLISHNUMBER = 4,
      TL_ACTION_TYPE_NONE = 0, TL_ACTION_TYPE_FADE_IN = 1, TL_ACTION_TYPE_FADE_OUT = 2, TL_ACTION_TYPE_BLINK = 3,
    }
    for name, value in pairs(expected) do
      if _G[name] ~= value then log = log .. name .. '=' .. tostring(_G[name]) .. ',' end
    end
  )");
  EXPECT_EQ(take(), "");
}

// Tests only that each name resolves to a function; nothing is called. A missing function is
// logged as "Class.name", while a missing class raises a script error, since the lookup then
// indexes nil.
TEST_F(WindowApi, EveryOperationIsThereUnderItsScriptName) {
  run(R"(
    local classes = {
      TLWindow = { 'createWindow', 'createEditLabel', 'AddChildWindow', 'RemoveAllChildWindow',
        'RemoveChildWindow', 'GetChildWindow', 'AdjustLayout', 'FindWindow', 'RegisterEvent', 'RemoveEvent',
        'RemoveTypeEvent', 'GetNode', 'GetRootNode', 'GetAttachNode', 'SetInputTextModel', 'SetInputLimit',
        'GetInputText', 'SetInputText', 'RegisterInputTextErrorFunc', 'RegisterInputReturnCallbackHandler',
        'RegisterKeyboardStateHandler', 'GetWindowName', 'SetWindowName', 'GetIsEnable', 'SetIsEnable',
        'GetIsScroll', 'GetIsInput', 'GetIsVisible', 'SetIsVisible', 'GetWindowRect', 'SetWindowPos',
        'GetWindowPos', 'CloseInputIME', 'IsInputOpenIME', 'SetInputCursorSize', 'SetInputApendLine',
        'setAlignment', 'ButtonDown' },
      TLWindowManager = { 'SharedTLWindowManager', 'GetCenterPoint', 'ReleaseAllWindow', 'AddModuleWindow',
        'HideAllModuleWindow', 'DestroyAllModuleWindow', 'RemoveModuleWindow', 'FindModuleWindow',
        'getLastPointX', 'getLastPointY', 'getLastPoint', 'MoveToTop', 'MoveToBottom', 'StopEventBubble',
        'SetIsPressScene', 'ShowUI', 'SetModalWindow', 'SetSystemWindow', 'SetIsLockScreen', 'GetIsLockScreen' },
      TLDropDragHelper = { 'AppendShow' },
      TLMaskLayer = { 'sharedTLMaskLayer', 'resetMaskLayer', 'setIsClickTest', 'setIsMaskScene',
        'setIsClickToContinue', 'appendHighlightRect', 'renderMaskSprite', 'setHitTestEnable', 'resetHitTest',
        'appendHitTestRect', 'setHitTestFuncCallback' },
      TLRunningScene = { 'create' },
    }
    for class, names in pairs(classes) do
      for _, name in ipairs(names) do
        if type(_G[class][name]) ~= 'function' then log = log .. class .. '.' .. name .. ',' end
      end
    end
  )");
  EXPECT_EQ(take(), "");
}

TEST_F(WindowApi, ArgumentsAreCheckedAndAGoneWindowRaisesInvalidSelf) {
  // The message is the part of the error text that must appear, not the whole of it, so position
  // prefixes and argument details may vary.
  struct Case {
    const char* call;
    const char* message;
  };
  const Case cases[] = {
      {"TLWindowManager:SharedTLWindowManager(1)", "error in function 'SharedTLWindowManager'"},
      {"w:RegisterEvent(TL_EVENT_BUTTON_CLICK, nil)", "error in function 'RegisterEvent'"},
      {"w:FindWindow('x')", "error in function 'FindWindow'"},  // recursive has no default
      {"w:SetWindowPos(nil)", "error in function 'SetWindowPos'"},
      {"TLMaskLayer:sharedTLMaskLayer():appendHighlightRect(nil)", "error in function 'appendHighlightRect'"},
      {"gone:GetWindowName()", "invalid 'self' in function 'GetWindowName'"},
      {"gone:RegisterEvent(TL_EVENT_BUTTON_CLICK, function() end)", "invalid 'self' in function 'RegisterEvent'"},
  };
  // The manager keeps w alive. Nobody owns the other window, so draining the pool destroys it and
  // leaves its script variable pointing at a window that has gone, which is what the invalid
  // 'self' cases need.
  run("w = TLWindow:createWindow(box(0, 0, 10, 10)) mgr:AddModuleWindow(w) gone = TLWindow:createWindow(nil)");
  engine::AutoreleasePool::current()->drain();
  for (const Case& c : cases) {
    // For the SetWindowPos case the chunk reads: local ok, e = pcall(function() return
    // w:SetWindowPos(nil) end) return ok and 'no error' or tostring(e). A call that wrongly
    // succeeds yields "no error", which matches none of the expected texts.
    std::string chunk = std::string("local ok, e = pcall(function() return ") + c.call +
                        " end) return ok and 'no error' or tostring(e)";
    // pcall catches the error under test, so a nonzero result here means that the chunk itself did
    // not compile or run.
    ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0);
    // Copied into a std::string before the stack is cleared, because Lua's pointer is valid only
    // while the value stays on the stack.
    std::string message = lua_tostring(L, -1);
    lua_settop(L, 0);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.call << " gave: " << message;
  }
  // createWindow's flags default to 1; a number passes as a name.
  EXPECT_EQ(str("TLWindow:createWindow(box(0, 0, 1, 1)):GetIsEnable()"), "true");
  // The number is accepted and simply finds no window, so the answer is nil and not an argument
  // error. The false is required, as recursive has no default.
  EXPECT_EQ(str("w:FindWindow(5, false)"), "nil");
  // Drops the script's references and runs a full collection, so the proxies are finalised while
  // the stage still exists.
  run("w = nil gone = nil collectgarbage()");
}

}  // namespace
