#pragma once
// Helpers the generated script bindings call (the build rewrites tolua++'s output to use
// them): script-function arguments turned into handler references, tracked object proxies,
// and value copies of the geometry types.
extern "C" {
#include <lua.h>
}
#include <tolua++.h>

#include <climits>
#include <cstddef>
#include <cstring>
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

// A slot of ArgReads (below) is read only under its mask bit, which the compiler cannot follow
// from the checks to the reads: its uninitialised-use warnings about these readers are false.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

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

// What the checks of one generated call found, for the reads that follow them: a check that
// passes on the fast path records the proxy's block or the number it read, and the read of the
// same argument takes it from here instead of asking the interpreter again. Nothing runs
// between a generated function's checks and its reads, so the slots hold the arguments as
// they are. The rewrite declares one beside tolua_err in every function with checks; code
// outside those (property getters) sees NoArgReads and reads as before.
struct ArgReads {
  static constexpr int kSlots = 16;
  unsigned mask = 0;  // bit lo: slot lo holds what the check of argument lo read
  union Slot {
    void* block;  // a user object's block (the proxy's pointer lives in it)
    lua_Number number;
  } slot[kSlots];
  bool has(int lo) const { return lo > 0 && lo < kSlots && ((mask >> lo) & 1u); }
  void keepBlock(int lo, void* block) {
    if (lo > 0 && lo < kSlots) {
      slot[lo].block = block;
      mask |= 1u << lo;
    }
  }
  void keepNumber(int lo, lua_Number n) {
    if (lo > 0 && lo < kSlots) {
      slot[lo].number = n;
      mask |= 1u << lo;
    }
  }
};
struct NoArgReads {};

// Generated argument reads go through here (see ToluaPostProcess.cmake). The same results as
// tolua++'s readers and checks, with the common case inline.
template <typename T>
inline T toNumberArg(lua_State* L, int lo, lua_Number def) {
  return numberAs<T>(lua_gettop(L) < lo ? def : lua_tonumber(L, lo));
}
template <typename T>
inline T toNumberArg(lua_State* L, int lo, lua_Number def, const NoArgReads&) {
  return toNumberArg<T>(L, lo, def);
}
template <typename T>
inline T toNumberArg(lua_State* L, int lo, lua_Number def, const ArgReads& args) {
  return args.has(lo) ? numberAs<T>(args.slot[lo].number) : toNumberArg<T>(L, lo, def);
}
// Tables standing for objects, and absent arguments, take tolua++'s path.
__attribute__((always_inline)) inline void* toUserType(lua_State* L, int lo, void* def) {
  void* u = lua_touserdata(L, lo);
  return u ? *static_cast<void**>(u) : tolua_tousertype(L, lo, def);
}
__attribute__((always_inline)) inline void* toUserType(lua_State* L, int lo, void* def, const NoArgReads&) {
  return toUserType(L, lo, def);
}
__attribute__((always_inline)) inline void* toUserType(lua_State* L, int lo, void* def, const ArgReads& args) {
  return args.has(lo) ? *static_cast<void**>(args.slot[lo].block) : toUserType(L, lo, def);
}
// The same with the default 0, which an absent argument reads as anyway.
template <typename T>
inline T toNumberArg0(lua_State* L, int lo, const NoArgReads&) {
  return numberAs<T>(lua_tonumber(L, lo));
}
template <typename T>
inline T toNumberArg0(lua_State* L, int lo, const ArgReads& args) {
  return numberAs<T>(args.has(lo) ? args.slot[lo].number : lua_tonumber(L, lo));
}
inline int isNumberArg(lua_State* L, int lo, int def, tolua_Error* err) {
  return lua_type(L, lo) == LUA_TNUMBER || tolua_isnumber(L, lo, def, err);
}
// A value that reads as a number other than 0 is a number or a string holding one, and
// tolua++ accepts both; 0 (also what anything else reads as) takes the full check.
inline int isNumberArg(lua_State* L, int lo, int def, tolua_Error* err, ArgReads& args) {
  const lua_Number n = lua_tonumber(L, lo);
  if (n != 0) {
    args.keepNumber(lo, n);
    return 1;
  }
  return isNumberArg(L, lo, def, err);
}
inline int isNoObject(lua_State* L, int lo, tolua_Error* err) {
  return lua_gettop(L) < lo || tolua_isnoobj(L, lo, err);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Pushes obj as a user object of typeName whose native pointer is typed (the pointer of the
// declared class, which differs from obj under multiple inheritance). The proxy is tracked:
// one proxy per object, its pointer cleared when the object is destroyed, so later calls
// through it raise "invalid 'self'" instead of touching freed memory.
void pushTrackedObject(lua_State* L, void* typed, Object* obj, const char* typeName);

// Installs the engine object destroy hook for state L (the default engine does it).
void installProxyTracking(lua_State* L);

// Number of live tracked proxies (tests).
int trackedProxyCount(lua_State* L);

// Fast user-object checks. A check site remembers the metatables it has accepted (an
// accepted metatable stays acceptable: a type's bases only ever grow) and accepts them again by
// a pointer compare; anything else goes to tolua++'s own check, which also writes the error.
// The epoch changes whenever a binding module opens, so a cache never outlives the state (and
// the metatable addresses) it was filled from.
struct TypeCheckCache {
  unsigned epoch = 0;
  unsigned next = 0;
  const void* accepted[4] = {nullptr, nullptr, nullptr, nullptr};
};
extern unsigned g_nBindingEpoch;
int isUserTypeSlow(lua_State* L, int lo, const char* type, int def, tolua_Error* err, TypeCheckCache& cache);
__attribute__((always_inline)) inline int isUserType(lua_State* L, int lo, const char* type, int def, tolua_Error* err, TypeCheckCache& cache) {
  if (cache.epoch == g_nBindingEpoch && lua_type(L, lo) == LUA_TUSERDATA && lua_getmetatable(L, lo)) {
    const void* mt = lua_topointer(L, -1);
    lua_pop(L, 1);
    if (mt == cache.accepted[0] || mt == cache.accepted[1] || mt == cache.accepted[2] || mt == cache.accepted[3])
      return 1;
  }
  return isUserTypeSlow(L, lo, type, def, err, cache);
}
// A full user object's metatable, read from the header the interpreter keeps in front of the
// block it hands out (Lua 5.1: next object, type, marks, metatable, environment, length, the
// whole padded to the maximal alignment). Only while g_bUserdataHeaderKnown: each binding module
// opener first checks that layout on the running interpreter (engine::bindingModuleOpened), and
// any mismatch turns the direct read off for good.
extern bool g_bUserdataHeaderKnown;
struct UserdataHeader {
  void* next;
  unsigned char type;
  unsigned char marked;
  const void* metatable;
  const void* env;
  size_t len;
};
union UserdataHeaderAligned {
  double d;
  void* p;
  long l;
  UserdataHeader h;
};
inline const void* userdataMetatable(const void* block) {
  const void* mt;
  std::memcpy(&mt, static_cast<const char*>(block) - sizeof(UserdataHeaderAligned) + offsetof(UserdataHeader, metatable),
              sizeof mt);
  return mt;
}
inline bool acceptedBefore(const TypeCheckCache& cache, const void* mt) {
  return mt == cache.accepted[0] || mt == cache.accepted[1] || mt == cache.accepted[2] || mt == cache.accepted[3];
}
// In a function with checks: the block found is kept for the read.
__attribute__((always_inline)) inline int isUserType(lua_State* L, int lo, const char* type, int def, tolua_Error* err, TypeCheckCache& cache, ArgReads& args) {
  if (cache.epoch == g_nBindingEpoch) {
    if (g_bUserdataHeaderKnown) {
      if (lua_type(L, lo) == LUA_TUSERDATA) {
        void* block = lua_touserdata(L, lo);
        const void* mt = userdataMetatable(block);
        if (mt && acceptedBefore(cache, mt)) {
          args.keepBlock(lo, block);
          return 1;
        }
      }
    } else {
      // A block pointer stands for the type test here (the interpreter gives one for user
      // objects and for light user data, which tolua++ accepts alike when its metatable is a
      // class's).
      void* block = lua_touserdata(L, lo);
      if (block && lua_getmetatable(L, lo)) {
        const void* mt = lua_topointer(L, -1);
        lua_pop(L, 1);
        if (acceptedBefore(cache, mt)) {
          args.keepBlock(lo, block);
          return 1;
        }
      }
    }
  }
  return isUserTypeSlow(L, lo, type, def, err, cache);
}
__attribute__((always_inline)) inline int isUserType(lua_State* L, int lo, const char* type, int def, tolua_Error* err, TypeCheckCache& cache, const NoArgReads&) {
  return isUserType(L, lo, type, def, err, cache);
}

// Called at the end of every generated module opener. For each class whose chain of bases has
// no properties and no index operators, the class table becomes its own __index, so methods are
// found by plain table lookups (the interpreter follows the base chain itself) instead of by
// tolua++'s C index function. An object given fields of its own (assignment, tolua.setpeer) is
// moved to a per-class variant metatable that keeps tolua++'s index function and thus sees its
// fields first, exactly as before. A class that gains properties from a later module goes back
// to tolua++'s index function.
void bindingModuleOpened(lua_State* L);

// Moves the user object at index lo to the variant metatable of its class when it has fields of
// its own and its class uses table lookup (generated pushes call it: tolua++ may hand an
// existing proxy a more derived class's metatable).
void keepOwnFields(lua_State* L, int lo);

// Generated pushes go through here: engine objects get tracked proxies, anything else a
// plain tolua++ proxy.
template <typename T>
inline void pushUserType(lua_State* L, const T* value, const char* typeName) {
  T* p = const_cast<T*>(value);
  if constexpr (std::is_base_of_v<Object, T>) {
    pushTrackedObject(L, static_cast<void*>(p), static_cast<Object*>(p), typeName);
  } else {
    tolua_pushusertype(L, static_cast<void*>(p), typeName);
    keepOwnFields(L, lua_gettop(L));
  }
}
inline void pushUserType(lua_State* L, const void* value, const char* typeName) {
  tolua_pushusertype(L, const_cast<void*>(value), typeName);
  keepOwnFields(L, lua_gettop(L));
}

// A value (point, size, rectangle) pushed as a fresh copy owned by the script.
template <typename T>
inline void pushValueCopy(lua_State* L, const T& value, const char* typeName) {
  void* copy = new T(value);
  tolua_pushusertype(L, copy, typeName);
  tolua_register_gc(L, lua_gettop(L));
}

}  // namespace engine
