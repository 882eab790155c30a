#pragma once
// Helpers the generated script bindings call (the build rewrites tolua++'s output to use
// them): script-function arguments turned into handler references, tracked object proxies,
// and value copies of the geometry types.
extern "C" {
#include <lua.h>
}
#include <tolua++.h>

#include <type_traits>

namespace engine {
class Object;
}

// A script function passed to a native operation arrives as a handler reference.
typedef int LUA_FUNCTION;

// Type check for a "LUA_FUNCTION" argument: a function, never nil (a default is allowed
// only when the argument is absent and def is set).
int kivo_tolua_isfunction(lua_State* L, int lo, const char* type, int def, tolua_Error* err);
// Issues a handler reference for the function at lo (0 when there is none).
LUA_FUNCTION kivo_tolua_ref_function(lua_State* L, int lo, int def);

namespace engine {

// Pushes obj as a user object of typeName whose native pointer is typed (the pointer of the
// declared class, which differs from obj under multiple inheritance). The proxy is tracked:
// one proxy per object, its pointer cleared when the object is destroyed, so later calls
// through it raise "invalid 'self'" instead of touching freed memory.
void pushTrackedObject(lua_State* L, void* typed, Object* obj, const char* typeName);

// Installs the engine object destroy hook for state L (the default engine does it).
void installProxyTracking(lua_State* L);

// Number of live tracked proxies (tests).
int trackedProxyCount(lua_State* L);

// Generated pushes go through here: engine objects get tracked proxies, anything else a
// plain tolua++ proxy.
template <typename T>
inline void pushUserType(lua_State* L, const T* value, const char* typeName) {
  T* p = const_cast<T*>(value);
  if constexpr (std::is_base_of_v<Object, T>) {
    pushTrackedObject(L, static_cast<void*>(p), static_cast<Object*>(p), typeName);
  } else {
    tolua_pushusertype(L, static_cast<void*>(p), typeName);
  }
}
inline void pushUserType(lua_State* L, const void* value, const char* typeName) {
  tolua_pushusertype(L, const_cast<void*>(value), typeName);
}

// A value (point, size, rectangle) pushed as a fresh copy owned by the script.
template <typename T>
inline void pushValueCopy(lua_State* L, const T& value, const char* typeName) {
  void* copy = new T(value);
  tolua_pushusertype(L, copy, typeName);
  tolua_register_gc(L, lua_gettop(L));
}

}  // namespace engine
