#include "engine/script/BindingSupport.h"

extern "C" {
#include <lauxlib.h>
}

#include <cstring>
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
  keepOwnFields(L, lua_gettop(L));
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

namespace {

// Registry keys (addresses of these bytes): the set of classes using table lookup, and their
// variant metatables (class metatable -> variant).
const char kTableLookupKey = 0;
const char kVariantKey = 0;
// tolua++'s own index and assignment functions, found on the class metatables.
lua_CFunction g_classIndex = nullptr;
lua_CFunction g_classNewIndex = nullptr;
lua_CFunction g_toluaSetPeer = nullptr;
lua_CFunction g_toluaCast = nullptr;

void pushKeyedTable(lua_State* L, const char* key) {
  lua_pushlightuserdata(L, const_cast<char*>(key));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) return;
  lua_pop(L, 1);
  lua_newtable(L);
  lua_pushlightuserdata(L, const_cast<char*>(key));
  lua_pushvalue(L, -2);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

bool rawHas(lua_State* L, int t, const char* key) {
  lua_pushstring(L, key);
  lua_rawget(L, t);
  bool has = !lua_isnil(L, -1);
  lua_pop(L, 1);
  return has;
}

// True when no table on the chain from the metatable at mt up through its bases holds
// properties or index operators (the keys tolua++'s index function looks at besides the
// plain fields).
bool chainHasOnlyPlainFields(lua_State* L, int mt) {
  lua_pushvalue(L, mt);
  for (int depth = 0; depth < 64; ++depth) {
    int t = lua_gettop(L);
    if (rawHas(L, t, ".get") || rawHas(L, t, ".set") || rawHas(L, t, ".geti") || rawHas(L, t, ".seti")) {
      lua_pop(L, 1);
      return false;
    }
    if (!lua_getmetatable(L, t)) {
      lua_pop(L, 1);
      return true;
    }
    lua_remove(L, t);
  }
  lua_pop(L, 1);
  return false;
}

// Pushes the variant metatable of the class metatable at mt, creating it on first use: the
// metamethods of the class, tolua++'s index and assignment functions, the class as its base
// (so lookups still reach the class's own and script-added fields), the same type name, and
// bases that include the class itself (so pushing the object as its class keeps the variant).
void pushVariant(lua_State* L, int mt) {
  pushKeyedTable(L, &kVariantKey);
  int variants = lua_gettop(L);
  lua_pushvalue(L, mt);
  lua_rawget(L, variants);
  if (lua_istable(L, -1)) {
    lua_remove(L, variants);
    return;
  }
  lua_pop(L, 1);
  lua_newtable(L);
  int v = lua_gettop(L);
  lua_pushnil(L);
  while (lua_next(L, mt)) {
    size_t len = 0;
    const char* k = lua_type(L, -2) == LUA_TSTRING ? lua_tolstring(L, -2, &len) : nullptr;
    if (k && ((len > 2 && k[0] == '_' && k[1] == '_') || std::strcmp(k, "tolua_ubox") == 0)) {
      lua_pushvalue(L, -2);
      lua_insert(L, -2);
      lua_rawset(L, v);
    } else {
      lua_pop(L, 1);
    }
  }
  lua_pushstring(L, "__index");
  lua_pushcfunction(L, g_classIndex);
  lua_rawset(L, v);
  lua_pushstring(L, "__newindex");
  lua_pushcfunction(L, g_classNewIndex);
  lua_rawset(L, v);
  lua_pushvalue(L, mt);
  lua_setmetatable(L, v);
  // registry[variant] = type name
  lua_pushvalue(L, v);
  lua_pushvalue(L, mt);
  lua_rawget(L, LUA_REGISTRYINDEX);
  lua_rawset(L, LUA_REGISTRYINDEX);
  // tolua_super[variant] = tolua_super[class] plus the class itself
  lua_pushstring(L, "tolua_super");
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) {
    int super = lua_gettop(L);
    lua_newtable(L);
    int bases = lua_gettop(L);
    lua_pushvalue(L, mt);
    lua_rawget(L, super);
    if (lua_istable(L, -1)) {
      int own = lua_gettop(L);
      lua_pushnil(L);
      while (lua_next(L, own)) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, bases);
      }
    }
    lua_pop(L, 1);
    lua_pushvalue(L, mt);
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushboolean(L, 1);
    lua_rawset(L, bases);
    lua_pushvalue(L, v);
    lua_pushvalue(L, bases);
    lua_rawset(L, super);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  lua_pushvalue(L, mt);
  lua_pushvalue(L, v);
  lua_rawset(L, variants);
  lua_remove(L, variants);
}

// Moves the user object at lo to its class's variant when its class uses table lookup.
void moveToVariant(lua_State* L, int lo) {
  if (!lua_checkstack(L, 12) || !lua_getmetatable(L, lo)) return;
  int mt = lua_gettop(L);
  pushKeyedTable(L, &kTableLookupKey);
  lua_pushvalue(L, mt);
  lua_rawget(L, -2);
  bool tableLookup = lua_toboolean(L, -1);
  lua_pop(L, 2);
  if (tableLookup) {
    pushVariant(L, mt);
    lua_setmetatable(L, lo);
  }
  lua_pop(L, 1);
}

// An assignment to a class table (t k v), as in `function Node:extra() end`: a class variable
// of the class or one of its bases goes through its setter, anything else is stored in the
// class table itself, so objects of the class and of every class below it find it. (The
// binding's own function, reached from a class table, hands the assignment on to the class
// above without end and runs out of C stack.)
int assignToClassTable(lua_State* L) {
  lua_settop(L, 3);
  if (!lua_checkstack(L, 8)) return luaL_error(L, "stack overflow");
  lua_pushvalue(L, 1);
  for (int depth = 0; depth < 256; ++depth) {  // stack: t k v class
    lua_pushstring(L, ".set");
    lua_rawget(L, 4);
    if (lua_istable(L, -1)) {
      lua_pushvalue(L, 2);
      lua_rawget(L, -2);
      if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        lua_call(L, 2, 0);
        return 0;
      }
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    // The class above: the metatable of a class table, while it is a registered class.
    if (!lua_getmetatable(L, 4)) break;
    lua_pushvalue(L, -1);
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool isClass = lua_type(L, -1) == LUA_TSTRING;
    lua_pop(L, 1);
    lua_replace(L, 4);
    if (!isClass) break;
  }
  lua_settop(L, 3);
  lua_rawset(L, 1);
  return 0;
}

// __newindex of the classes using table lookup: an object about to get a field of its own
// moves to the variant first; then tolua++ stores the field as it always does.
int tableLookupNewIndex(lua_State* L) {
  if (lua_type(L, 1) == LUA_TTABLE) return assignToClassTable(L);
  if (lua_type(L, 1) == LUA_TUSERDATA) moveToVariant(L, 1);
  return g_classNewIndex(L);
}

// __newindex of the other classes: the binding's own, but for class tables.
int classNewIndex(lua_State* L) {
  if (lua_type(L, 1) == LUA_TTABLE) return assignToClassTable(L);
  return g_classNewIndex(L);
}

int setPeerKeepingFields(lua_State* L) {
  if (lua_type(L, 1) == LUA_TUSERDATA) moveToVariant(L, 1);
  return g_toluaSetPeer(L);
}

int castKeepingFields(lua_State* L) {
  int n = g_toluaCast(L);
  if (n > 0) engine::keepOwnFields(L, lua_gettop(L));
  return n;
}

// Replaces tolua.<name> (a C function) with wrapper, remembering the original once.
void wrapToluaFunction(lua_State* L, const char* name, lua_CFunction wrapper, lua_CFunction* original) {
  lua_getglobal(L, "tolua");
  if (lua_istable(L, -1)) {
    lua_pushstring(L, name);
    lua_rawget(L, -2);
    lua_CFunction f = lua_iscfunction(L, -1) ? lua_tocfunction(L, -1) : nullptr;
    lua_pop(L, 1);
    if (f && f != wrapper && (!*original || *original == f)) {
      *original = f;
      lua_pushstring(L, name);
      lua_pushcfunction(L, wrapper);
      lua_rawset(L, -3);
    }
  }
  lua_pop(L, 1);
}

}  // namespace

namespace engine {

unsigned g_nBindingEpoch = 1;
bool g_bUserdataHeaderKnown = false;

namespace {

// Whether userdataMetatable reads what lua_getmetatable gives, on this interpreter: user objects
// of several sizes, without a metatable, with one and after it changed.
bool userdataHeaderHolds(lua_State* L) {
  if (!lua_checkstack(L, 4)) return false;
  const int top = lua_gettop(L);
  bool holds = true;
  for (size_t size : {sizeof(void*), size_t(1), size_t(0), size_t(72)}) {
    void* block = lua_newuserdata(L, size);
    holds = holds && userdataMetatable(block) == nullptr;
    for (int i = 0; i < 2; ++i) {
      lua_newtable(L);
      const void* mt = lua_topointer(L, -1);
      lua_setmetatable(L, -2);
      holds = holds && userdataMetatable(block) == mt;
      holds = holds && lua_getmetatable(L, -1) && lua_topointer(L, -1) == mt;
      lua_settop(L, top + 1);
    }
    lua_pushnil(L);
    lua_setmetatable(L, -2);
    holds = holds && userdataMetatable(block) == nullptr;
    lua_settop(L, top);
  }
  return holds;
}

bool g_bUserdataHeaderChecked = false;

}  // namespace

int isUserTypeSlow(lua_State* L, int lo, const char* type, int def, tolua_Error* err, TypeCheckCache& cache) {
  if (cache.epoch != g_nBindingEpoch) {
    cache = TypeCheckCache();
    cache.epoch = g_nBindingEpoch;
  }
  int ok = tolua_isusertype(L, lo, type, def, err);
  if (ok && lua_type(L, lo) == LUA_TUSERDATA && lua_getmetatable(L, lo)) {
    cache.accepted[cache.next++ & 3u] = lua_topointer(L, -1);
    lua_pop(L, 1);
  }
  return ok;
}

void keepOwnFields(lua_State* L, int lo) {
  if (lua_type(L, lo) != LUA_TUSERDATA) return;
  lua_getfenv(L, lo);
  bool ownFields = lua_istable(L, -1) && !lua_rawequal(L, -1, TOLUA_NOPEER);
  lua_pop(L, 1);
  if (ownFields) moveToVariant(L, lo);
}

void bindingModuleOpened(lua_State* L) {
  ++g_nBindingEpoch;
  if (!g_nBindingEpoch) ++g_nBindingEpoch;  // 0 would match an untouched cache
  if (!lua_checkstack(L, 16)) return;
  // Once in the process: every state runs on the same interpreter library, and a failed check
  // keeps the direct read off.
  if (!g_bUserdataHeaderChecked) {
    g_bUserdataHeaderChecked = true;
    g_bUserdataHeaderKnown = userdataHeaderHolds(L);
  }
  int top = lua_gettop(L);
  // tolua++'s index and assignment functions: those of a class metatable we have not changed
  // (the root of all classes has functions of its own).
  if (!g_classIndex) {
    lua_pushnil(L);
    while (!g_classIndex && lua_next(L, LUA_REGISTRYINDEX)) {
      int mt = lua_gettop(L);
      if (lua_type(L, mt - 1) == LUA_TSTRING && lua_istable(L, mt) &&
          std::strcmp(lua_tostring(L, mt - 1), "tolua_commonclass") != 0) {
        lua_pushvalue(L, mt);
        lua_rawget(L, LUA_REGISTRYINDEX);
        bool isClass = lua_rawequal(L, -1, mt - 1);
        lua_getfield(L, mt, "__index");
        lua_getfield(L, mt, "__newindex");
        if (isClass && lua_iscfunction(L, -2) && lua_iscfunction(L, -1) &&
            lua_tocfunction(L, -1) != tableLookupNewIndex && lua_tocfunction(L, -1) != classNewIndex) {
          g_classIndex = lua_tocfunction(L, -2);
          g_classNewIndex = lua_tocfunction(L, -1);
        }
      }
      lua_settop(L, mt - 1);
    }
    lua_settop(L, top);
  }
  if (!g_classIndex || !g_classNewIndex) return;
  wrapToluaFunction(L, "setpeer", setPeerKeepingFields, &g_toluaSetPeer);
  wrapToluaFunction(L, "cast", castKeepingFields, &g_toluaCast);

  pushKeyedTable(L, &kTableLookupKey);
  int fast = lua_gettop(L);
  pushKeyedTable(L, &kVariantKey);  // created now: the registry walk below adds no keys
  // Every class metatable: registry[name] = mt with registry[mt] = name.
  lua_pushnil(L);
  while (lua_next(L, LUA_REGISTRYINDEX)) {
    int mt = lua_gettop(L);
    if (lua_type(L, mt - 1) == LUA_TSTRING && lua_istable(L, mt) &&
        std::strcmp(lua_tostring(L, mt - 1), "tolua_commonclass") != 0) {  // the root: not a class
      lua_pushvalue(L, mt);
      lua_rawget(L, LUA_REGISTRYINDEX);
      bool isClass = lua_rawequal(L, -1, mt - 1);
      lua_pop(L, 1);
      if (isClass) {  // (variants are registered under table keys: never listed here)
        lua_pushstring(L, "__index");
        lua_rawget(L, mt);
        bool byTable = lua_rawequal(L, -1, mt);
        bool byTolua = lua_iscfunction(L, -1) && lua_tocfunction(L, -1) == g_classIndex;
        lua_pop(L, 1);
        if (byTable || byTolua) {
          bool plain = chainHasOnlyPlainFields(L, mt);
          if (plain && byTolua) {
            lua_pushstring(L, "__index");
            lua_pushvalue(L, mt);
            lua_rawset(L, mt);
            lua_pushstring(L, "__newindex");
            lua_pushcfunction(L, tableLookupNewIndex);
            lua_rawset(L, mt);
            lua_pushvalue(L, mt);
            lua_pushboolean(L, 1);
            lua_rawset(L, fast);
          } else if (!plain && byTable) {
            lua_pushstring(L, "__index");
            lua_pushcfunction(L, g_classIndex);
            lua_rawset(L, mt);
            lua_pushstring(L, "__newindex");
            lua_pushcfunction(L, classNewIndex);
            lua_rawset(L, mt);
            lua_pushvalue(L, mt);
            lua_pushnil(L);
            lua_rawset(L, fast);
          }
        }
        lua_pushstring(L, "__newindex");
        lua_rawget(L, mt);
        const bool toluaAssign = lua_iscfunction(L, -1) && lua_tocfunction(L, -1) == g_classNewIndex;
        lua_pop(L, 1);
        if (toluaAssign) {
          lua_pushstring(L, "__newindex");
          lua_pushcfunction(L, classNewIndex);
          lua_rawset(L, mt);
        }
      }
    }
    lua_settop(L, mt - 1);
  }
  lua_settop(L, top);
}

}  // namespace engine
