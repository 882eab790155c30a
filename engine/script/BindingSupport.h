#pragma once
// Helpers the generated script bindings call (the build rewrites tolua++'s output to use
// them): script-function arguments turned into handler references, tracked object proxies,
// and value copies of the geometry types.
extern "C" {
#include <lua.h>
}
#include <tolua++.h>

#include <climits>
#include <limits>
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

// A script number as a declared native number. Floating types narrow; integers truncate. Out
// of range (where the plain conversion is undefined): signed types saturate, unsigned types
// wrap like the integer the number truncates to (so -1 is all ones), NaN is 0.
template <typename T>
inline T numberAs(lua_Number n) {
  if constexpr (std::is_floating_point_v<T>) {
    return static_cast<T>(n);
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<T>(numberAs<std::underlying_type_t<T>>(n));
  } else if constexpr (std::is_same_v<T, bool>) {
    return n != 0;
  } else if constexpr (std::is_signed_v<T>) {
    if (n != n) return 0;
    if (n >= static_cast<lua_Number>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    if (n <= static_cast<lua_Number>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    return static_cast<T>(n);
  } else {
    long long v = 0;
    if (n != n) v = 0;
    else if (n >= 9223372036854775807.0) v = LLONG_MAX;
    else if (n <= -9223372036854775807.0) v = LLONG_MIN;
    else v = static_cast<long long>(n);
    return static_cast<T>(v);
  }
}

// Generated argument reads go through here (see ToluaPostProcess.cmake).
template <typename T>
inline T toNumberArg(lua_State* L, int lo, lua_Number def) {
  return numberAs<T>(tolua_tonumber(L, lo, def));
}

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
