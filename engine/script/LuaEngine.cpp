#include "engine/script/LuaEngine.h"

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}
#include <tolua++.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>

#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/script/BindingSupport.h"
#include "engine/script/ScriptExtras.h"

// The engine's own script bindings (generated from engine/script/*.pkg).
TOLUA_API int tolua_engine_open(lua_State* L);

namespace engine {

namespace {

// The registry keeps reference -> function under the address of this byte: a light key, so
// a handler call does not hash a name.
const char kHandlerTableKey = 0;
const char* const kHandlerNext = "kivo.handlers.next";
int g_handlerCount = 0;
LuaEngine* g_defaultEngine = nullptr;

void pushHandlerTable(lua_State* L) {
  lua_pushlightuserdata(L, const_cast<char*>(&kHandlerTableKey));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushlightuserdata(L, const_cast<char*>(&kHandlerTableKey));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
}

int toInteger(lua_State* L, int index) {
  const int type = lua_type(L, index);
  if (type == LUA_TNUMBER) {
    // A script may return any number: out of range saturates, NaN is 0, never undefined.
    lua_Number n = lua_tonumber(L, index);
    if (std::isnan(n)) return 0;
    if (n >= static_cast<lua_Number>(INT_MAX)) return INT_MAX;
    if (n <= static_cast<lua_Number>(INT_MIN)) return INT_MIN;
    return static_cast<int>(n);
  }
  if (type == LUA_TBOOLEAN) return lua_toboolean(L, index) ? 1 : 0;
  return 0;
}

int enginePrint(lua_State* L) {
  int n = lua_gettop(L);
  lua_getglobal(L, "tostring");  // below the buffer: the buffer owns the stack above it
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (int i = 1; i <= n; ++i) {
    if (i > 1) luaL_addchar(&b, '\t');
    lua_pushvalue(L, n + 1);
    lua_pushvalue(L, i);
    lua_call(L, 1, 1);
    if (!lua_isstring(L, -1)) return luaL_error(L, "'tostring' must return a string to 'print'");
    luaL_addvalue(&b);
  }
  luaL_pushresult(&b);
  engine::log("%s", lua_tostring(L, -1));
  return 0;
}

// The engine's module loader: "a.b.c" is read as "a/b/c.lua" through the file utilities'
// search paths. Returns the compiled chunk, or a message for the interpreter's error.
int engineLoader(lua_State* L) {
  size_t nameLen = 0;
  const char* name = luaL_checklstring(L, 1, &nameLen);
  std::string path;
  {
    path.assign(name, nameLen);
    for (char& c : path)
      if (c == '.') c = '/';
    path += ".lua";
    FileUtils* files = FileUtils::getInstance();
    // A name the search paths do not hold is not read relative to the working directory.
    // A name with a zero byte would be read as the shorter name before it: never found.
    bool readable = path.find('\0') == std::string::npos;
    std::string full = readable && files->isFileExist(path) ? files->fullPathForFilename(path) : std::string();
    unsigned long size = 0;
    unsigned char* data = full.empty() ? nullptr : readWholeFile(full, &size);
    if (!data) {
      lua_pushfstring(L, "\n\tno file '%s' in the engine's search paths", path.c_str());  // up to a zero byte
      return 1;
    }
    int status = luaL_loadbuffer(L, reinterpret_cast<const char*>(data), size, full.c_str());
    delete[] data;
    if (status == 0) return 1;
    lua_pushfstring(L, "error loading module '%s' from file '%s':\n\t%s", name, full.c_str(),
                    lua_tostring(L, -1));
  }
  return lua_error(L);  // the path string is gone: nothing with a destructor is alive here
}

int readGlobalUnprotected(lua_State* L) {
  lua_gettable(L, LUA_GLOBALSINDEX);
  return 1;
}

}  // namespace

void readGlobal(lua_State* L) {
  lua_pushvalue(L, -1);
  lua_rawget(L, LUA_GLOBALSINDEX);
  if (!lua_isnil(L, -1)) {
    lua_remove(L, -2);
    return;
  }
  lua_pop(L, 1);
  bool metamethod = false;
  if (lua_getmetatable(L, LUA_GLOBALSINDEX)) {
    lua_pushstring(L, "__index");
    lua_rawget(L, -2);
    metamethod = !lua_isnil(L, -1);
    lua_pop(L, 2);
  }
  if (!metamethod) {
    lua_pop(L, 1);
    lua_pushnil(L);
    return;
  }
  // Native code reads some names at every call: each name's failure is logged once.
  static std::unordered_set<std::string> s_reported;
  const char* name = lua_tostring(L, -1);
  const bool report = name && s_reported.size() < 256 && s_reported.insert(name).second;
  lua_pushcfunction(L, readGlobalUnprotected);
  lua_insert(L, -2);
  if (lua_pcall(L, 1, 1, 0) != 0) {
    if (report)
      engine::log("[LUA ERROR] %s", lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error object is not a string)");
    lua_pop(L, 1);
    lua_pushnil(L);
  }
}

void pushGlobal(lua_State* L, const char* name) {
  lua_pushstring(L, name);
  readGlobal(L);
}

void LuaStack::pushString(const char* value) {
  if (value)
    lua_pushstring(m_pState, value);
  else
    lua_pushnil(m_pState);
}
void LuaStack::pushString(const char* value, int length) {
  if (value && length >= 0)
    lua_pushlstring(m_pState, value, static_cast<size_t>(length));
  else
    lua_pushnil(m_pState);
}
void LuaStack::pushNil() { lua_pushnil(m_pState); }

void LuaStack::pushObject(Object* obj, const char* typeName) {
  // Objects handed to scripts this way are always tracked.
  pushTrackedObject(m_pState, obj, obj, typeName);
}

LuaStack::LuaStack(lua_State* L) : m_pState(L) {
  pushHandlerTable(L);
  m_nHandlerTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_pushstring(L, "__G__TRACKBACK__");
  m_nTracebackNameRef = luaL_ref(L, LUA_REGISTRYINDEX);
}

int LuaStack::pushTraceback() {
  lua_State* L = m_pState;
  lua_rawgeti(L, LUA_REGISTRYINDEX, m_nTracebackNameRef);
  readGlobal(L);  // as a global read: the globals' metamethods apply
  if (lua_isfunction(L, -1)) return lua_gettop(L);
  lua_pop(L, 1);
  return 0;
}

bool LuaStack::pushFunctionByHandler(int handler) {
  if (handler <= 0 || !lua_checkstack(m_pState, 2)) return false;
  lua_rawgeti(m_pState, LUA_REGISTRYINDEX, m_nHandlerTableRef);
  lua_rawgeti(m_pState, -1, handler);
  lua_remove(m_pState, -2);
  if (!lua_isfunction(m_pState, -1)) {
    lua_pop(m_pState, 1);
    return false;
  }
  return true;
}

int LuaStack::executeFunction(int numArgs) {
  lua_State* L = m_pState;
  // A miscounted argument number must not move the top below the stack's base.
  if (numArgs < 0) numArgs = 0;
  if (numArgs > lua_gettop(L)) numArgs = lua_gettop(L);
  int funcIndex = lua_gettop(L) - numArgs;
  if (funcIndex < 1 || !lua_isfunction(L, funcIndex)) {
    lua_settop(L, funcIndex >= 1 ? funcIndex - 1 : 0);
    return 0;
  }
  if (!lua_checkstack(L, 2)) {
    lua_settop(L, funcIndex - 1);
    return 0;
  }
  int base = funcIndex - 1;  // what the stack holds below the call
  int traceback = pushTraceback();
  if (traceback) lua_insert(L, funcIndex);  // message handler below the function
  int err = lua_pcall(L, numArgs, 1, traceback ? funcIndex : 0);
  int result = 0;
  if (err) {
    if (!traceback) engine::log("[LUA ERROR] %s", lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error object is not a string)");
  } else {
    result = toInteger(L, -1);
  }
  lua_settop(L, base);
  return result;
}

int LuaStack::executeFunctionByHandler(int handler, int numArgs) {
  lua_State* L = m_pState;
  // The stack is emptied afterwards, so nothing needs moving: the handler table, the message
  // handler and the function go above the arguments, and the call takes copies of them.
  const int top = lua_gettop(L);
  if (numArgs > top) numArgs = top;
  if (numArgs < 0) numArgs = 0;
  int result = 0;
  // Every C caller of the interpreter is granted LUA_MINSTACK free slots above its
  // arguments (so above what it holds now, counted from its base); beyond that, ask.
  const int need = numArgs + 4;
  if (handler > 0 && (top + need <= LUA_MINSTACK || lua_checkstack(L, need))) {
    const int table = top + 1;
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_nHandlerTableRef);
    // The message handler, read as a global at every call (the globals' metamethods apply).
    // A value that is not a function stays where it is: the stack is cleared anyway.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_nTracebackNameRef);
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_isnil(L, -1)) {  // not set: the globals' metamethods may still give one
      lua_pop(L, 1);
      lua_rawgeti(L, LUA_REGISTRYINDEX, m_nTracebackNameRef);
      readGlobal(L);
    }
    const int traceback = lua_type(L, table + 1) == LUA_TFUNCTION ? table + 1 : 0;
    lua_rawgeti(L, table, handler);
    if (lua_type(L, table + 2) == LUA_TFUNCTION) {
      for (int i = top - numArgs + 1; i <= top; ++i) lua_pushvalue(L, i);
      if (lua_pcall(L, numArgs, 1, traceback) != 0) {
        if (!traceback) engine::log("[LUA ERROR] %s", lua_tostring(L, -1) ? lua_tostring(L, -1) : "(error object is not a string)");
      } else {
        result = toInteger(L, -1);
      }
    }
  }
  lua_settop(L, 0);
  return result;
}

void LuaStack::clean() { lua_settop(m_pState, 0); }
int LuaStack::getTop() const { return lua_gettop(m_pState); }

LuaEngine::LuaEngine(lua_State* L) : m_pStack(new LuaStack(L)) {}

bool LuaEngine::hasDefaultEngine() { return g_defaultEngine != nullptr; }

LuaEngine* LuaEngine::defaultEngine(lua_State* L) {
  if (g_defaultEngine) return g_defaultEngine;
  bool created = false;
  if (!L) {
    L = luaL_newstate();
    luaL_openlibs(L);
    tolua_open(L);
    tolua_engine_open(L);
    registerScriptExtras(L);
    lua_register(L, "print", enginePrint);
    created = true;
  }
  installProxyTracking(L);
  g_defaultEngine = new LuaEngine(L);
  if (created) g_defaultEngine->addLuaLoader(engineLoader);  // an adopted state is left as given
  return g_defaultEngine;
}

void LuaEngine::addLuaLoader(lua_CFunction loader) {
  if (!loader) return;
  lua_State* L = getLuaState();
  lua_getglobal(L, "package");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_getfield(L, -1, "loaders");
  if (!lua_istable(L, -1)) {
    lua_pop(L, 2);
    return;
  }
  int n = static_cast<int>(lua_objlen(L, -1));
  // Shift entries 2..n up by one, then put the loader at 2.
  for (int i = n; i >= 2; --i) {
    lua_rawgeti(L, -1, i);
    lua_rawseti(L, -2, i + 1);
  }
  lua_pushcfunction(L, loader);
  lua_rawseti(L, -2, 2);
  lua_pop(L, 2);
}

void LuaEngine::addSearchPath(const char* dir) {
  lua_State* L = getLuaState();
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "path");
  const char* cur = lua_tostring(L, -1);
  lua_pushfstring(L, "%s;%s/?.lua", cur ? cur : "", dir);
  lua_setfield(L, -3, "path");
  lua_pop(L, 2);
}

int LuaEngine::executeString(const char* code) {
  lua_State* L = getLuaState();
  if (!code) {
    m_pStack->clean();
    return LUA_ERRSYNTAX;
  }
  int status = luaL_loadstring(L, code);
  if (status != 0) {
    engine::log("[LUA ERROR] %s", lua_tostring(L, -1));
    m_pStack->clean();
    return status;
  }
  int traceback = m_pStack->pushTraceback();
  if (traceback) lua_insert(L, -2);
  status = lua_pcall(L, 0, 0, traceback ? lua_gettop(L) - 1 : 0);
  if (status != 0 && !traceback) engine::log("[LUA ERROR] %s", lua_tostring(L, -1));
  m_pStack->clean();
  return status;
}

int LuaEngine::executeScriptFile(const char* filename) {
  std::string code = "require \"";
  for (const char* p = filename; p && *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7f) {  // a raw line break would end the string literal
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\%03u", static_cast<unsigned>(c));
      code += escaped;
      continue;
    }
    if (c == '"' || c == '\\') code += '\\';
    code += *p;
  }
  code += "\"";
  return executeString(code.c_str());
}

int LuaEngine::executeGlobalFunction(const char* name) {
  lua_State* L = getLuaState();
  if (!name) name = "";
  pushGlobal(L, name);
  if (!lua_isfunction(L, -1)) {
    engine::log("[LUA ERROR] name '%s' does not represent a Lua function", name);
    m_pStack->clean();
    return 0;
  }
  int result = m_pStack->executeFunction(0);
  m_pStack->clean();
  return result;
}

int LuaEngine::registerHandler(lua_State* L, int index) {
  if (!lua_isfunction(L, index)) return 0;
  int abs = index > 0 ? index : lua_gettop(L) + index + 1;
  lua_pushstring(L, kHandlerNext);
  lua_rawget(L, LUA_REGISTRYINDEX);
  int ref = lua_isnumber(L, -1) ? static_cast<int>(lua_tointeger(L, -1)) + 1 : 1;
  lua_pop(L, 1);
  lua_pushstring(L, kHandlerNext);
  lua_pushinteger(L, ref);
  lua_rawset(L, LUA_REGISTRYINDEX);
  pushHandlerTable(L);
  lua_pushvalue(L, abs);
  lua_rawseti(L, -2, ref);
  lua_pop(L, 1);
  ++g_handlerCount;
  return ref;
}

void LuaEngine::removeScriptHandler(int handler) {
  if (handler <= 0) return;
  lua_State* L = getLuaState();
  pushHandlerTable(L);
  lua_rawgeti(L, -1, handler);
  bool present = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (present) {
    lua_pushnil(L);
    lua_rawseti(L, -2, handler);
    --g_handlerCount;
  }
  lua_pop(L, 1);
}

int LuaEngine::getHandlerCount() const { return g_handlerCount; }

ScriptEngineManager* ScriptEngineManager::shared() {
  static ScriptEngineManager* instance = new ScriptEngineManager();
  return instance;
}

}  // namespace engine
