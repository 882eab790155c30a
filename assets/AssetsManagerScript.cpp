/*
 * Turns a resource read into one value on the Lua stack: a string, or nil when getFileContent
 * returns no buffer.
 */
#include "assets/AssetsManager.h"

extern "C" {
#include <lua.h>
}

int AssetsManager::pushFileContent(lua_State* L, const char* name, const char* mode, unsigned long* size) {
  unsigned long n = 0;
  unsigned char* data = getFileContent(name, mode, &n);
  if (size) *size = n;
  if (!data) {
    lua_pushnil(L);
    return lua_gettop(L);
  }
  lua_pushlstring(L, reinterpret_cast<const char*>(data), n);
  delete[] data;
  return lua_gettop(L);
}
