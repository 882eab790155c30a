/*
 * Puts hand-written create functions on the Sequence and Spawn metatables, which the bindings must
 * have registered beforehand. A call passes over its actions twice: the first pass checks each one
 * while an error can still be raised, the second gathers the pointers for T::create. Both passes
 * must agree on whether the actions come from a table or from the argument list.
 */
#include "engine/script/ScriptExtras.h"

extern "C" {
#include <lauxlib.h>
}
#include <tolua++.h>

#include <vector>

#include "engine/Action.h"
#include "engine/script/BindingSupport.h"

namespace engine {

namespace {

// Checks every action argument; returns how many there are, or -1 with the bad index in *bad.
int countActions(lua_State* L, bool fromTable, int* bad) {
  tolua_Error err;
  if (fromTable) {
    int n = static_cast<int>(lua_objlen(L, 2));
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L, 2, i);
      int at = lua_gettop(L);  // tolua++ checks need absolute indices
      // tolua_isusertype accepts nil for every type, so nil is refused separately.
      bool ok = !lua_isnil(L, at) && tolua_isusertype(L, at, "FiniteTimeAction", 0, &err);
      lua_pop(L, 1);
      if (!ok) {
        *bad = i;
        return -1;
      }
    }
    return n;
  }
  // Index 1 holds the class, so actions start at 2: create(a, 5) called with a colon reports
  // argument 3, while the table form {a, 5} reports 2.
  int n = lua_gettop(L) - 1;
  for (int i = 2; i <= lua_gettop(L); ++i) {
    if (lua_isnil(L, i) || !tolua_isusertype(L, i, "FiniteTimeAction", 0, &err)) {
      *bad = i;
      return -1;
    }
  }
  return n;
}

template <typename T>
int createFromActions(lua_State* L, const char* className) {
  tolua_Error err;
  if (!tolua_isusertable(L, 1, className, 0, &err)) {
    tolua_error(L, "#ferror in function 'create'.", &err);
    return 0;
  }
  bool fromTable = lua_istable(L, 2) && lua_gettop(L) == 2;
  int bad = 0;
  int n = countActions(L, fromTable, &bad);
  if (n < 0) {
    return luaL_error(L, "error in function 'create': argument %d is not an action", bad);
  }
  T* result = nullptr;
  {
    // The vector ends with this block, before pushUserType: a Lua error that leaves by longjmp
    // would skip its destructor.
    std::vector<FiniteTimeAction*> actions;
    actions.reserve(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i) {
      if (fromTable) {
        lua_rawgeti(L, 2, i);
        actions.push_back(static_cast<FiniteTimeAction*>(tolua_tousertype(L, lua_gettop(L), nullptr)));
        lua_pop(L, 1);
      } else {
        actions.push_back(static_cast<FiniteTimeAction*>(tolua_tousertype(L, i + 1, nullptr)));
      }
    }
    result = T::create(actions);
  }
  pushUserType(L, result, className);
  return 1;
}

}  // namespace

void registerScriptExtras(lua_State* L) {
  struct Entry {
    const char* className;
    lua_CFunction fn;
  } entries[] = {
      {"Sequence", [](lua_State* s) { return createFromActions<Sequence>(s, "Sequence"); }},
      {"Spawn", [](lua_State* s) { return createFromActions<Spawn>(s, "Spawn"); }},
  };
  for (const auto& e : entries) {
    luaL_getmetatable(L, e.className);
    if (lua_istable(L, -1)) {
      lua_pushstring(L, "create");
      lua_pushcfunction(L, e.fn);
      // A raw write, so a __newindex on the metatable is not run.
      lua_rawset(L, -3);
    }
    lua_pop(L, 1);
  }
}

}  // namespace engine
