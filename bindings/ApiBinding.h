#pragma once
// The generated script API module (bindings/*.pkg): registers every class, global function
// and constant into the global table; both return 1.
extern "C" {
#include <lua.h>
}

int tolua_api_open(lua_State* L);
extern "C" int luaopen_api(lua_State* L);
