#pragma once
// Native calls into the scripts by name: a global function with zero or one argument, its
// first result converted to int or std::string. Each call leaves the script stack exactly
// as it found it; errors go to "__G__TRACKBACK__" when the scripts define one.
extern "C" {
#include <lua.h>
}

#include <climits>
#include <cmath>
#include <string>
#include <type_traits>

namespace engine {
class LuaEngine;
}

// The script engine registered with the engine's script engine manager.
engine::LuaEngine* getLuaEngine();
// The interpreter state of that engine (nullptr before the launch creates it).
lua_State* getLuaState();

namespace detail {

// Pushes the global name; true when it is a function (otherwise pops it).
bool load_func(lua_State* L, const char* name);

inline void push_value(lua_State* L, const char* v) { lua_pushstring(L, v); }
inline void push_value(lua_State* L, char* v) { lua_pushstring(L, v); }
inline void push_value(lua_State* L, const std::string& v) { lua_pushlstring(L, v.data(), v.size()); }
inline void push_value(lua_State* L, bool v) { lua_pushboolean(L, v ? 1 : 0); }
template <typename N, typename = std::enable_if_t<std::is_arithmetic_v<N>>>
inline void push_value(lua_State* L, N v) {
  lua_pushnumber(L, static_cast<lua_Number>(v));
}

// The function sits below nargs arguments. Calls it protected with "__G__TRACKBACK__" as the
// message handler when that is a function. On success nresults values are left; on error
// nothing is left and false is returned.
bool call(lua_State* L, int nargs, int nresults);

// Converts the one result on top of the stack and pops it.
template <typename R>
struct value_extractor;

template <>
struct value_extractor<void> {
  static void extract(lua_State* L) { lua_pop(L, 1); }
};

template <>
struct value_extractor<int> {
  static int extract(lua_State* L) {
    int v = 0;
    if (lua_isnumber(L, -1)) {  // numbers, and strings that read as numbers
      lua_Number n = lua_tonumber(L, -1);
      if (std::isnan(n)) v = 0;
      else if (n >= static_cast<lua_Number>(INT_MAX)) v = INT_MAX;
      else if (n <= static_cast<lua_Number>(INT_MIN)) v = INT_MIN;
      else v = static_cast<int>(n);  // truncation
    }
    lua_pop(L, 1);
    return v;
  }
};

template <>
struct value_extractor<std::string> {
  static std::string extract(lua_State* L) {
    std::string v;
    if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER) {
      size_t len = 0;
      const char* s = lua_tolstring(L, -1, &len);
      v.assign(s, len);
    }
    lua_pop(L, 1);
    return v;
  }
};

}  // namespace detail

// Calls the global function name with no arguments, discarding its result.
bool calllua_void(const char* name);

template <typename R>
bool calllua(R& result, const char* name) {
  lua_State* L = getLuaState();
  if (!L || !detail::load_func(L, name)) return false;
  if (!detail::call(L, 0, 1)) return false;
  result = detail::value_extractor<R>::extract(L);
  return true;
}

template <typename R, typename A>
bool calllua(R& result, const char* name, A arg) {
  lua_State* L = getLuaState();
  if (!L || !detail::load_func(L, name)) return false;
  detail::push_value(L, arg);
  if (!detail::call(L, 1, 1)) return false;
  result = detail::value_extractor<R>::extract(L);
  return true;
}

// Logs the current script traceback (debug.traceback, called without message handler).
void showLuaDebugTrace();
