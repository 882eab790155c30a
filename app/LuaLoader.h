#pragma once
// The module loader that takes every script through the asset manager's manifest (so an
// updated script replaces the packaged one), and the host's script path prefix.
extern "C" {
#include <lua.h>
}
#include <string>

extern "C" {
// Sets the script path prefix (null is the empty string) and the asset manager's Lua path.
__attribute__((visibility("default"))) void set_lua_prefix(const char* prefix);
}

// The loader inserted right after the preload loader.
int lua_loader(lua_State* L);

// The engine's full path of a name (unchanged when not found).
std::string getScriptFullPath(const char* name);

// The prefix as stored (tests).
const std::string& getLuaPrefix();
