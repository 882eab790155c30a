#include "app/LuaLoader.h"

extern "C" {
#include <lauxlib.h>
}

#include "assets/AssetsManager.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"

namespace {

std::string& luaPrefix() {
  static std::string prefix;
  return prefix;
}

// Absolute paths come from the file system, relative ones through the manifest.
unsigned char* readScript(const std::string& path, unsigned long* size) {
  *size = 0;
  if (engine::FileUtils::isAbsolutePath(path))
    return engine::FileUtils::getInstance()->getFileData(path.c_str(), "r", size);
  return AssetsManager::sharedAssetsManager()->getFileContent(path.c_str(), "r", size);
}

}  // namespace

extern "C" void set_lua_prefix(const char* prefix) {
  const char* p = prefix ? prefix : "";
  AssetsManager::sharedAssetsManager()->setLuaPath(p);
  luaPrefix() = p;
}

const std::string& getLuaPrefix() { return luaPrefix(); }

std::string getScriptFullPath(const char* name) {
  return engine::FileUtils::getInstance()->fullPathForFilename(name ? name : "");
}

int lua_loader(lua_State* L) {
  size_t nameLen = 0;
  const char* name = luaL_checklstring(L, 1, &nameLen);
  int status;
  {
    std::string path(name, nameLen);
    if (path.empty() || path[0] != '/') {
      for (char& c : path)
        if (c == '.') c = '/';
    }
    path += ".lua";

    unsigned long size = 0;
    unsigned char* data = nullptr;
    const std::string& prefix = luaPrefix();
    // A name with a zero byte would be read as the shorter name before it: never found.
    const bool readable = path.find('\0') == std::string::npos;
    if (readable && !prefix.empty()) data = readScript(prefix + path, &size);
    if (readable && !data) data = readScript(path, &size);
    if (!data) {
      engine::log("can not get file data of %s", path.c_str());
      lua_pushvalue(L, 1);  // the module name becomes the loader's message
      return 1;
    }
    status = luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, path.c_str());
    delete[] data;
    if (status != 0) {
      const char* msg = lua_tostring(L, -1);
      lua_pushfstring(L, "error loading module %s from file %s :\n\t%s", name, path.c_str(),
                      msg ? msg : "");
    }
  }
  if (status != 0) return lua_error(L);  // raised after the strings above are gone
  return 1;
}
