/*
 * Gives scripts global functions that return file bytes as Lua strings. Each reader passes its
 * source to pushContent, which takes the name and optional mode from the arguments, has readFrom
 * pick the manager call, copies the buffer into Lua and frees it. tolua_utils_open must run on a
 * state before its scripts can call them.
 */
#include "app/utils/ToluaUtils.h"

extern "C" {
#include <lauxlib.h>
}

#include "assets/AssetsManager.h"

namespace {

enum class Source { Manifest, Asset, External, Package };

// Reads in a frame of its own: the manager's strings are gone before anything is pushed.
unsigned char* readFrom(Source source, const char* name, const char* mode, unsigned long* size) {
  AssetsManager* am = AssetsManager::sharedAssetsManager();
  switch (source) {
    case Source::Manifest: return am->getFileContent(name, mode, size);
    case Source::Asset: return am->loadAssetFile(name, mode, size);
    case Source::External: return am->loadExternalFile(name, mode, size);
    case Source::Package: return am->loadPackageFile(name, mode, size);
  }
  return nullptr;
}

int pushContent(lua_State* L, Source source) {
  const char* name = luaL_checkstring(L, 1);
  const char* mode = luaL_optstring(L, 2, "rb");
  unsigned long size = 0;
  unsigned char* data = readFrom(source, name, mode, &size);
  if (!data) {
    // Only the manifest source raises an error; the other three return no value at all, so a
    // script must test the result.
    if (source == Source::Manifest) return luaL_error(L, "open file failed");
    return 0;
  }
  if (!lua_checkstack(L, 1)) {
    // luaL_error does not return, so the buffer has to be freed before it is called.
    delete[] data;
    return luaL_error(L, "stack overflow");
  }
  lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
  delete[] data;
  return 1;
}

int getFileData(lua_State* L) { return pushContent(L, Source::Manifest); }
int getAssetsData(lua_State* L) { return pushContent(L, Source::Asset); }
int getExternalData(lua_State* L) { return pushContent(L, Source::External); }
int getPackageData(lua_State* L) { return pushContent(L, Source::Package); }
int debugAssert(lua_State* L) {
  lua_pushnil(L);
  return 1;
}

}  // namespace

int tolua_utils_open(lua_State* L) {
  lua_register(L, "getFileData", getFileData);
  lua_register(L, "getAssetsData", getAssetsData);
  lua_register(L, "getExternalData", getExternalData);
  lua_register(L, "getPackageData", getPackageData);
  lua_register(L, "debugAssert", debugAssert);
  return 0;
}
