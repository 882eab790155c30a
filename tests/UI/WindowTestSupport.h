#pragma once
// A stage for window tests: a 640 x 960 view (one view point a design point), a running scene
// holding the shared window manager, and a script state with the window classes. Scripts
// append to the global string "log"; touches and frames go through the real view and director.
extern "C" {
#include <lauxlib.h>
#include <lua.h>
}
#include <tolua++.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UI/TLDropDragHelper.h"
#include "UI/TLMaskLayer.h"
#include "UI/TLWindow.h"
#include "UI/TLWindowManager.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/script/LuaEngine.h"

TOLUA_API int tolua_windowsapi_open(lua_State* L);

namespace wintest {

inline std::vector<std::string>& logLines() {
  static std::vector<std::string> lines;
  return lines;
}

inline lua_State* luaState() {
  static lua_State* L = [] {
    engine::LuaEngine* eng = engine::LuaEngine::defaultEngine();
    engine::ScriptEngineManager::shared()->setScriptEngine(eng);
    lua_State* s = eng->getLuaState();
    tolua_windowsapi_open(s);
    engine::setLogHook([](const char* line) { logLines().push_back(line); });
    return s;
  }();
  return L;
}

// Script helpers every test has: rec(w, ev, tag) logs "tag:ev," for event ev of window w and
// returns result (nil when absent); box(x, y, w, h) makes a plain node of that size at that
// position (anchor at the bottom-left) under an optional parent node.
constexpr const char* kPrelude = R"(
log = ''
names = {}
for k, v in pairs(_G) do
  if type(k) == 'string' and k:match('^TL_EVENT_') and not k:match('RESULT') then names[v] = k:sub(10) end
end
function rec(w, ev, tag, result)
  return w:RegisterEvent(ev, function(...)
    log = log .. tag .. ':' .. names[ev] .. ','
    return result
  end)
end
function box(x, y, w, h, parent)
  local n = Node:create()
  n:setContentSize(Size(w, h))
  n:setPosition(Point(x, y))
  if parent then parent:addChild(n) end
  return n
end
mgr = TLWindowManager:SharedTLWindowManager()
)";

class Stage : public ::testing::Test {
 public:
  void SetUp() override {
    L = luaState();
    logLines().clear();
    view = new engine::GLView();
    view->setFrameSize(640, 960);
    view->setDesignResolutionSize(640, 960, engine::ResolutionPolicy::ExactFit);
    engine::Director* d = engine::Director::getInstance();
    d->setOpenGLView(view);
    view->release();
    scene = engine::Scene::create();
    d->runWithScene(scene);
    manager = TLWindowManager::SharedTLWindowManager();
    scene->addChild(manager);
    run(kPrelude);
    frame(1.0f);  // past the double-click time of the manager's creation
  }
  void TearDown() override {
    TLMaskLayer* mask = TLMaskLayer::sharedTLMaskLayer();
    mask->resetMaskLayer();
    mask->resetHitTest();
    run("mgr = nil collectgarbage()");
    engine::Director* d = engine::Director::getInstance();
    d->reset();
    d->mainLoop(0);
    d->setOpenGLView(nullptr);
    engine::AutoreleasePool::current()->drain();
    EXPECT_EQ(TLWindowManager::current(), nullptr) << "the manager outlived its scene";
    EXPECT_EQ(TLWindow::GetDownWindow(), nullptr);
  }

  // Runs chunk; fails the test on a script error or on a native call leaving the stack unbalanced.
  void run(const std::string& chunk) {
    EXPECT_EQ(lua_gettop(L), 0) << "script stack left unbalanced before: " << chunk;
    if (luaL_dostring(L, chunk.c_str()) != 0) ADD_FAILURE() << lua_tostring(L, -1);
    lua_settop(L, 0);
  }
  std::string str(const std::string& expr) {
    std::string out;
    if (luaL_dostring(L, ("return tostring(" + expr + ")").c_str()) != 0) ADD_FAILURE() << lua_tostring(L, -1);
    else out = lua_tostring(L, -1);
    lua_settop(L, 0);
    return out;
  }
  // The script log since the last call.
  std::string take() {
    std::string s = str("log");
    run("log = ''");
    return s;
  }
  // One frame of dt seconds through the director (the manager's update runs in it).
  void frame(float dt) {
    engine::Director::getInstance()->mainLoop(dt);
    EXPECT_EQ(lua_gettop(L), 0) << "a frame left the script stack unbalanced";
  }
  // Touch phases at design points with y up.
  void touch(const char* phase, float x, float y, int id = 1) {
    float vx = x, vy = 960 - y;
    std::string p = phase;
    if (p == "begin") view->handleTouchesBegin(1, &id, &vx, &vy);
    else if (p == "move") view->handleTouchesMove(1, &id, &vx, &vy);
    else if (p == "end") view->handleTouchesEnd(1, &id, &vx, &vy);
    else if (p == "cancel") view->handleTouchesCancel(1, &id, &vx, &vy);
    EXPECT_EQ(lua_gettop(L), 0) << "touch " << phase << " left the script stack unbalanced";
  }
  void tap(float x, float y) {
    touch("begin", x, y);
    touch("end", x, y);
  }
  bool logged(const std::string& line) const {
    for (const std::string& l : logLines())
      if (l == line) return true;
    return false;
  }
  int handlerCount() { return engine::ScriptEngineManager::shared()->getScriptEngine()->getHandlerCount(); }

  lua_State* L = nullptr;
  engine::GLView* view = nullptr;
  engine::Scene* scene = nullptr;
  TLWindowManager* manager = nullptr;
};

}  // namespace wintest
