#pragma once
// Script globals for reading files: getFileData (through the manifest), getAssetsData
// (writable directory, then package), getExternalData, getPackageData, and debugAssert,
// which scripts call with a condition and a message and which checks nothing.
extern "C" {
#include <lua.h>
}

int tolua_utils_open(lua_State* L);
