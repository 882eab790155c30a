#include "engine/script/BindingSupport.h"

extern "C" {
#include <lauxlib.h>
}

#include <thread>

#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/script/LuaEngine.h"

namespace {

const char* const kTrackedTable = "kivo.tracked";  // registry: object -> its proxy (weak values)
lua_State* g_trackingState = nullptr;
// The registry of the tracked state: coroutines of that state share it (and push from their
// own lua_State), unrelated states do not.
const void* g_trackingRegistry = nullptr;
// The interpreter belongs to this thread; an object released last on another thread must not
// touch it.
std::thread::id g_scriptThread;

// Pushes the tracked-proxy table of L, creating it on first use.
void pushTrackedTable(lua_State* L) {
  lua_pushstring(L, kTrackedTable);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_newtable(L);
  lua_pushstring(L, "__mode");
  lua_pushstring(L, "v");
  lua_rawset(L, -3);
  lua_setmetatable(L, -2);
  lua_pushstring(L, kTrackedTable);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// Drops ubox[key] in the table at index t when t is a table.
void dropFromUbox(lua_State* L, int t, void* key) {
  if (!lua_istable(L, t)) return;
  lua_pushlightuserdata(L, key);
  lua_pushnil(L);
  lua_rawset(L, t);
}

void onObjectDestroyed(engine::Object* obj) {
  lua_State* L = g_trackingState;
  if (!L) return;
  if (std::this_thread::get_id() != g_scriptThread) {
    engine::log("script proxy of object %u released off the main thread", obj->getObjectId());
    return;
  }
  int top = lua_gettop(L);
  pushTrackedTable(L);
  lua_pushlightuserdata(L, obj);
  lua_rawget(L, -2);
  if (lua_isuserdata(L, -1)) {
    void** slot = static_cast<void**>(lua_touserdata(L, -1));
    void* typed = *slot;
    *slot = nullptr;  // every later use sees a null self
    // tolua++ caches proxies by native pointer: forget this one so a new object at the same
    // address gets a fresh proxy.
    if (lua_getmetatable(L, -1)) {
      lua_pushstring(L, "tolua_ubox");
      lua_rawget(L, -2);
      dropFromUbox(L, lua_gettop(L), typed);
      lua_pop(L, 2);
    }
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, LUA_REGISTRYINDEX);
    dropFromUbox(L, lua_gettop(L), typed);
    lua_pop(L, 1);
    lua_pushlightuserdata(L, obj);
    lua_pushnil(L);
    lua_rawset(L, top + 1);
  }
  lua_settop(L, top);
}

}  // namespace

int kivo_tolua_isfunction(lua_State* L, int lo, const char* type, int def, tolua_Error* err) {
  if (def && lua_gettop(L) < lo) return 1;
  if (lua_isfunction(L, lo)) return 1;
  err->index = lo;
  err->array = 0;
  err->type = type;
  return 0;
}

LUA_FUNCTION kivo_tolua_ref_function(lua_State* L, int lo, int def) {
  if (!lua_isfunction(L, lo)) return def;
  return engine::LuaEngine::registerHandler(L, lo);
}

namespace engine {

void installProxyTracking(lua_State* L) {
  g_trackingState = L;
  g_trackingRegistry = L ? lua_topointer(L, LUA_REGISTRYINDEX) : nullptr;
  g_scriptThread = std::this_thread::get_id();
  Object::setDestroyHook(L ? onObjectDestroyed : nullptr);
}

void pushTrackedObject(lua_State* L, void* typed, Object* obj, const char* typeName) {
  if (!obj || !typed) {
    lua_pushnil(L);
    return;
  }
  luaL_getmetatable(L, typeName);
  bool known = lua_istable(L, -1);
  lua_pop(L, 1);
  if (!known) {  // tolua++ would push nothing at all for an unregistered type
    lua_pushnil(L);
    return;
  }
  tolua_pushusertype(L, typed, typeName);
  if (!g_trackingRegistry || lua_topointer(L, LUA_REGISTRYINDEX) != g_trackingRegistry) return;
  pushTrackedTable(L);
  lua_pushlightuserdata(L, obj);
  lua_pushvalue(L, -3);
  lua_rawset(L, -3);
  lua_pop(L, 1);
  obj->setScriptTracked(true);
}

int trackedProxyCount(lua_State* L) {
  int top = lua_gettop(L);
  pushTrackedTable(L);
  int n = 0;
  lua_pushnil(L);
  while (lua_next(L, -2)) {
    ++n;
    lua_pop(L, 1);
  }
  lua_settop(L, top);
  return n;
}

}  // namespace engine
