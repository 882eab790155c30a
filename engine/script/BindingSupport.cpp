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
const char* const kMultiTable = "kivo.tracked.multi";  // registry: object -> set of its proxies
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

// Pushes the table of objects with more than one proxy (object -> set of proxies, weak keys).
// The proxies of one object differ when it was pushed through pointers of different bases.
void pushMultiTable(lua_State* L) {
  lua_pushstring(L, kMultiTable);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushstring(L, kMultiTable);
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// Clears the native pointer of the proxy at index p: every later use sees a null self.
void invalidateProxy(lua_State* L, int p) {
  if (!lua_isuserdata(L, p)) return;
  void** slot = static_cast<void**>(lua_touserdata(L, p));
  void* typed = *slot;
  if (!typed) return;  // already cleared
  *slot = nullptr;
  // tolua++ caches proxies by native pointer: forget this one so a new object at the same
  // address gets a fresh proxy.
  if (lua_getmetatable(L, p)) {
    lua_pushstring(L, "tolua_ubox");
    lua_rawget(L, -2);
    dropFromUbox(L, lua_gettop(L), typed);
    lua_pop(L, 2);
  }
  lua_pushstring(L, "tolua_ubox");
  lua_rawget(L, LUA_REGISTRYINDEX);
  dropFromUbox(L, lua_gettop(L), typed);
  lua_pop(L, 1);
}

void onObjectDestroyed(engine::Object* obj) {
  lua_State* L = g_trackingState;
  if (!L) return;
  if (std::this_thread::get_id() != g_scriptThread) {
    engine::log("script proxy of object %u released off the main thread", obj->getObjectId());
    return;
  }
  // May run inside any native call: make room rather than write past the stack.
  if (!lua_checkstack(L, 8)) return;
  int top = lua_gettop(L);
  pushTrackedTable(L);  // top + 1
  lua_pushlightuserdata(L, obj);
  lua_rawget(L, top + 1);
  invalidateProxy(L, lua_gettop(L));
  lua_pop(L, 1);
  lua_pushlightuserdata(L, obj);
  lua_pushnil(L);
  lua_rawset(L, top + 1);

  pushMultiTable(L);  // top + 2
  lua_pushlightuserdata(L, obj);
  lua_rawget(L, top + 2);
  if (lua_istable(L, -1)) {
    int set = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, set)) {
      lua_pop(L, 1);
      invalidateProxy(L, lua_gettop(L));
    }
    lua_pushlightuserdata(L, obj);
    lua_pushnil(L);
    lua_rawset(L, top + 2);
  }
  lua_settop(L, top);
}

// Records the proxy on top of the stack as a proxy of obj.
void trackProxy(lua_State* L, engine::Object* obj) {
  int proxy = lua_gettop(L);
  pushTrackedTable(L);
  int tracked = lua_gettop(L);
  lua_pushlightuserdata(L, obj);
  lua_rawget(L, tracked);
  int previous = lua_gettop(L);
  if (lua_isuserdata(L, previous) && !lua_rawequal(L, previous, proxy)) {
    // A second proxy of the same object: both must be cleared when it goes.
    pushMultiTable(L);
    lua_pushlightuserdata(L, obj);
    lua_rawget(L, -2);
    if (!lua_istable(L, -1)) {
      lua_pop(L, 1);
      lua_newtable(L);
      lua_newtable(L);
      lua_pushstring(L, "__mode");
      lua_pushstring(L, "k");
      lua_rawset(L, -3);
      lua_setmetatable(L, -2);
      lua_pushlightuserdata(L, obj);
      lua_pushvalue(L, -2);
      lua_rawset(L, -4);
    }
    lua_pushvalue(L, previous);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
    lua_pushvalue(L, proxy);
    lua_pushboolean(L, 1);
    lua_rawset(L, -3);
  }
  lua_settop(L, tracked);
  lua_pushlightuserdata(L, obj);
  lua_pushvalue(L, proxy);
  lua_rawset(L, tracked);
  lua_settop(L, proxy);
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
  if (!lua_checkstack(L, 8)) return;
  trackProxy(L, obj);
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
