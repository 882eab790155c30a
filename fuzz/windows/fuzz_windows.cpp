// Random window trees under random touch streams. Each window gets script handlers for random
// events that do one of a fixed set of disruptive things (close the window, empty the
// manager, lock it, make a window modal or the system window, take the manager off the stage,
// accept drags and drops). AddressSanitizer catches any record left naming a freed window.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}
#include <tolua++.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "UI/TLDropDragHelper.h"
#include "UI/TLMaskLayer.h"
#include "UI/TLWindow.h"
#include "UI/TLWindowManager.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/script/LuaEngine.h"

TOLUA_API int tolua_fuzzwindowsapi_open(lua_State* L);

namespace {

engine::GLView* g_view = nullptr;
engine::Scene* g_scene = nullptr;
lua_State* g_L = nullptr;

const char* const kActions[] = {
    "return 0",
    "mgr:RemoveModuleWindow(self)",
    "mgr:DestroyAllModuleWindow()",
    "mgr:ReleaseAllWindow()",
    "self:SetIsVisible(false)",
    "mgr:SetIsLockScreen(not mgr:GetIsLockScreen())",
    "mgr:StopEventBubble()",
    "mgr:SetModalWindow(self, true)",
    "mgr:SetSystemWindow(self)",
    "mgr:SetSystemWindow(nil)",
    "self:RemoveAllChildWindow()",
    "return TL_EVENT_RESULT_DROP_DRAG_START_SUCCEED",
    "return TL_EVENT_RESULT_DROP_DRAG_RECEIVE_SUCCEED",
    "self:SetIsEnable(false)",
    "offstage()",
    "mgr:MoveToBottom(self)",
    "self:ButtonDown()",
    "mgr:SetModalWindow(self, false)",
    "W[1]:RemoveChildWindow(self)",
    "mgr:AddModuleWindow(self)",
    "self:SetInputText('x') self:SetInputApendLine(2) self:CloseInputIME()",
};
constexpr int kActionCount = sizeof(kActions) / sizeof(kActions[0]);

int offstage(lua_State*) {
  TLWindowManager* m = TLWindowManager::current();
  if (m && m->getParent()) m->getParent()->removeChild(m);
  return 0;
}

void setup() {
  engine::setLogHook([](const char*) {});
  if (!std::freopen("/dev/null", "w", stdout)) std::abort();  // the double-click lines
  g_view = new engine::GLView();
  g_view->setFrameSize(640, 960);
  g_view->setDesignResolutionSize(640, 960, engine::ResolutionPolicy::ExactFit);
  engine::Director::getInstance()->setOpenGLView(g_view);
  engine::LuaEngine* eng = engine::LuaEngine::defaultEngine();
  engine::ScriptEngineManager::shared()->setScriptEngine(eng);
  g_L = eng->getLuaState();
  tolua_fuzzwindowsapi_open(g_L);
  lua_register(g_L, "offstage", offstage);
  // Handlers are made by make(i, code): a function running code with self = W[i]. Handlers
  // that press windows from inside handlers are cut off four deep: otherwise one input can
  // grow a tree of nested script calls that takes minutes, which says nothing about the runtime.
  luaL_dostring(g_L, R"(
    depth = 0
    function make(i, code)
      local body = loadstring('local self = W[' .. i .. '] ' .. code)
      return function()
        if depth >= 4 then return 0 end
        depth = depth + 1
        local ok, r = pcall(body)
        depth = depth - 1
        if ok then return r end
        return 0
      end
    end
  )");
  lua_settop(g_L, 0);
}

void lua(const std::string& code) {
  if (luaL_dostring(g_L, code.c_str()) != 0) {
    std::fprintf(stderr, "fuzz script error: %s\n", lua_tostring(g_L, -1));
    std::abort();
  }
  lua_settop(g_L, 0);
}

void touch(int phase, int id, float x, float y) {
  float vx = x, vy = 960 - y;
  switch (phase) {
    case 0: g_view->handleTouchesBegin(1, &id, &vx, &vy); break;
    case 1: g_view->handleTouchesMove(1, &id, &vx, &vy); break;
    case 2: g_view->handleTouchesEnd(1, &id, &vx, &vy); break;
    default: g_view->handleTouchesCancel(1, &id, &vx, &vy); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!g_view) setup();
  const int handlersBefore = engine::ScriptEngineManager::shared()->getScriptEngine()->getHandlerCount();
  FuzzedDataProvider in(data, size);
  engine::Director* d = engine::Director::getInstance();
  g_scene = engine::Scene::create();
  d->runWithScene(g_scene);
  TLWindowManager* manager = TLWindowManager::SharedTLWindowManager();
  g_scene->addChild(manager);
  TLMaskLayer* mask = TLMaskLayer::sharedTLMaskLayer();
  if (in.ConsumeBool()) {
    mask->setIsClickTest(true);
    mask->appendHighlightRect(engine::Rect(0, 0, 320, 480));
  }
  lua("mgr = TLWindowManager:SharedTLWindowManager() W = {}");

  // The tree: window i hangs under an earlier window or is a module window.
  int count = in.ConsumeIntegralInRange(1, 10);
  for (int i = 1; i <= count; ++i) {
    float x = in.ConsumeIntegralInRange(0, 600), y = in.ConsumeIntegralInRange(0, 900);
    float w = in.ConsumeIntegralInRange(0, 400), h = in.ConsumeIntegralInRange(0, 400);
    unsigned flags = in.ConsumeIntegral<uint16_t>() & 0x3ff;
    if (in.ConsumeBool()) flags |= TL_WINDOW_FLAG_ENABLE;
    int parent = i > 1 ? in.ConsumeIntegralInRange(0, i - 1) : 0;
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "local n = Node:create() n:setContentSize(Size(%g, %g)) n:setPosition(Point(%g, %g)) "
                  "W[%d] = TLWindow:createWindow(n, %u) W[%d]:SetWindowName('w%d') ",
                  w, h, x, y, i, flags, i, i);
    std::string code = buf;
    if (parent == 0) code += "mgr:AddModuleWindow(W[" + std::to_string(i) + "])";
    else code += "W[" + std::to_string(parent) + "]:AddChildWindow(W[" + std::to_string(i) + "])";
    int handlers = in.ConsumeIntegralInRange(0, 4);
    for (int k = 0; k < handlers; ++k) {
      int ev = in.ConsumeIntegralInRange(0, 18);
      int action = in.ConsumeIntegralInRange(0, kActionCount - 1);
      code += " W[" + std::to_string(i) + "]:RegisterEvent(" + std::to_string(ev) + ", make(" +
              std::to_string(i) + ", [[" + kActions[action] + "]]))";
    }
    lua(code);
  }
  lua("W = setmetatable(W, {__mode = 'v'})");

  // The stream.
  while (in.remaining_bytes() > 0) {
    int op = in.ConsumeIntegralInRange(0, 7);
    int id = in.ConsumeIntegralInRange(1, 3);
    float x = in.ConsumeIntegralInRange(-20, 660), y = in.ConsumeIntegralInRange(-20, 980);
    if (op <= 3) touch(op, id, x, y);
    else if (op == 4) d->mainLoop(in.ConsumeIntegralInRange(0, 40) / 20.0f);
    else if (op == 5) g_view->handleKeyBack();
    else if (op == 6 && (id & 1)) lua("collectgarbage()");
    else if (op == 6) g_view->handleInsertText(id == 2 ? "a\n" : "\xe4\xb8\xad", -1);
    else d->mainLoop(0);
  }

  // Every record must name a live window or nothing.
  if (TLWindowManager* m = TLWindowManager::current()) {
    for (TLWindow* w : {m->GetDownModuleWindow(), m->GetLongPressWindow(), m->GetSystemWindow(),
                        m->GetDropDragHelper()->GetSourceWindow()})
      if (w && !TLWindow::IsLiveWindow(w)) std::abort();
    for (TLWindow* w : m->GetModalWindowList())
      if (!TLWindow::IsLiveWindow(w)) std::abort();
  }
  lua("W = nil mgr = nil");
  mask->resetMaskLayer();
  d->reset();
  d->mainLoop(0);
  engine::AutoreleasePool::current()->drain();
  if (TLWindowManager::current() || TLWindow::GetDownWindow()) std::abort();
  // Every handler reference went with its window.
  lua("collectgarbage()");
  if (engine::ScriptEngineManager::shared()->getScriptEngine()->getHandlerCount() != handlersBefore) {
    std::fprintf(stderr, "handler references leaked: %d -> %d\n", handlersBefore,
                 engine::ScriptEngineManager::shared()->getScriptEngine()->getHandlerCount());
    std::abort();
  }
  return 0;
}
