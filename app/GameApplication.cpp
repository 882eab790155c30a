#include "app/GameApplication.h"

extern "C" {
#include <lauxlib.h>
#include <lfs.h>
#include <lua-bitop.h>
}

#include "app/DebugLog.h"
#include "app/HostCalls.h"
#include "app/LuaLoader.h"
#include "app/NativeInit.h"
#include "assets/AssetsManager.h"
#include "bindings/ApiBinding.h"
#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/script/LuaEngine.h"
#if __has_include("app/modules/LuaModules.h")
#include "app/modules/LuaModules.h"
#define KIVO_HAVE_SCRIPT_MODULES 1
#endif
#if __has_include("app/utils/ToluaUtils.h")
#include "app/utils/ToluaUtils.h"
#define KIVO_HAVE_TOLUA_UTILS 1
#endif

namespace {

// Opens one native module protected, as require would (its name as argument 1), so a
// failing opener is logged instead of unwinding through the launch. The module's table is
// recorded in package.loaded as require would record it, so a script's require of the same
// name returns this copy instead of loading a second one from the system's module path.
void openModule(lua_State* L, lua_CFunction opener, const char* name) {
  int top = lua_gettop(L);
  lua_pushcfunction(L, opener);
  lua_pushstring(L, name);
  if (lua_pcall(L, 1, 1, 0) != 0) {
    engine::log("[LUA ERROR] opening %s: %s", name, lua_tostring(L, -1) ? lua_tostring(L, -1) : "");
    lua_settop(L, top);
    return;
  }
  if (!lua_istable(L, -1)) {  // an opener that returns nothing may have set a global
    lua_pop(L, 1);
    engine::pushGlobal(L, name);
  }
  if (lua_istable(L, -1)) {
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, "loaded");
      if (lua_istable(L, -1)) {
        lua_getfield(L, -1, name);
        bool present = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!present) {
          lua_pushvalue(L, top + 1);
          lua_setfield(L, -2, name);
        }
      }
    }
  }
  lua_settop(L, top);
}

int openApi(lua_State* L) { return tolua_api_open(L); }

}  // namespace

GameApplication::GameApplication(lua_State* L) : m_strMainScript("main") {
  engine::FileUtils::getInstance()->addSearchPath("../client/");

  AssetsManager* assets = AssetsManager::sharedAssetsManager();
  assets->setPackageVersionFunc(getPackageVersion);
  assets->Load();  // without a file list the launch goes on

  engine::LuaEngine* scriptEngine = engine::LuaEngine::defaultEngine(L);
  engine::ScriptEngineManager::shared()->setScriptEngine(scriptEngine);
  scriptEngine->addLuaLoader(lua_loader);

  lua_State* state = scriptEngine->getLuaState();
  openModule(state, openApi, "api");
#ifdef KIVO_HAVE_SCRIPT_MODULES
  openModule(state, luaopen_protobuf_c, "protobuf.c");
#endif
#ifdef KIVO_HAVE_TOLUA_UTILS
  openModule(state, tolua_utils_open, "utils");
#endif
#ifdef KIVO_HAVE_SCRIPT_MODULES
  openModule(state, luaopen_struct, "struct");
#endif
  openModule(state, luaopen_lfs, "lfs");
#ifdef KIVO_HAVE_SCRIPT_MODULES
  openModule(state, luaopen_cmsgpack, "cmsgpack");
#endif
  openModule(state, luaopen_bit, "bit");
}

GameApplication::~GameApplication() { finiLog(); }

GameApplication::DesignFit GameApplication::fitDesign(float frameWidth, float frameHeight) {
  DesignFit fit;
  fit.sx = frameWidth / kDesignWidth;
  fit.sy = frameHeight / kDesignHeight;
  if (!(fit.sx > 0) || !(fit.sy > 0))
    fit.k = 1.0f;  // an empty surface: keep the plain design size rather than divide by zero
  else
    fit.k = fit.sx > fit.sy ? fit.sx / fit.sy : fit.sy / fit.sx;
  return fit;
}

bool GameApplication::applicationDidFinishLaunching() {
  initLog();

  engine::Director* director = engine::Director::getInstance();
  engine::GLView* view = sharedOpenGLView();
  director->setOpenGLView(view);

  const engine::Size& frame = view->getFrameSize();
  DesignFit fit = fitDesign(frame.width, frame.height);
  engine::log("x: %f; y: %f; scale: %f", fit.sx, fit.sy, fit.k);
  view->setDesignResolutionSize(kDesignWidth * fit.k, kDesignHeight * fit.k,
                                engine::ResolutionPolicy::NoBorder);

  engine::LuaEngine* scriptEngine = engine::ScriptEngineManager::shared()->getScriptEngine();
  scriptEngine->executeScriptFile(getScriptFullPath("utils/gameLaunching").c_str());
  scriptEngine->executeScriptFile(getScriptFullPath(m_strMainScript.c_str()).c_str());
  return true;
}

void GameApplication::applicationDidEnterBackground() {
  engine::Director* director = engine::Director::getInstance();
  director->pause();
  director->stopAnimation();
  engine::ScriptEngineManager::shared()->getScriptEngine()->executeGlobalFunction("enterBackground");
}

void GameApplication::applicationWillEnterForeground() {
  engine::Director* director = engine::Director::getInstance();
  director->resume();
  director->startAnimation();
  engine::ScriptEngineManager::shared()->getScriptEngine()->executeGlobalFunction("enterForeground");
}
