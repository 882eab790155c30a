#pragma once
// The engine's script support: one Lua 5.1 state, its stack operations, the handler
// reference registry and the script engine manager. Main thread only.
extern "C" {
#include <lua.h>
}

namespace engine {

class Object;

// Replaces the name on top of the stack with the global of that name as a script's read sees
// it (the globals' metamethods apply), without raising: an error raised by a metamethod of the
// globals, as a strict-globals module raises for an undefined name, is logged and reads nil.
// Uses two stack slots above the name.
void readGlobal(lua_State* L);
// Pushes the global `name`, read as above.
void pushGlobal(lua_State* L, const char* name);

class LuaStack {
 public:
  explicit LuaStack(lua_State* L);
  lua_State* getLuaState() const { return m_pState; }

  void pushInt(int value) { lua_pushinteger(m_pState, value); }
  void pushFloat(float value) { lua_pushnumber(m_pState, value); }
  void pushBoolean(bool value) { lua_pushboolean(m_pState, value ? 1 : 0); }
  void pushString(const char* value);               // nil for a null string
  void pushString(const char* value, int length);   // explicit length; may hold zero bytes
  void pushNil();
  // Pushes an engine object as a user object of typeName (nil for null). Objects of the
  // tracked classes get the tracked proxy, others a plain proxy.
  void pushObject(Object* obj, const char* typeName);

  // Pushes the function of a handler reference; false (nothing pushed) when not registered.
  bool pushFunctionByHandler(int handler);
  // The function sits below numArgs arguments: calls it protected with the message handler
  // "__G__TRACKBACK__" when that is a function. Consumes the function and its arguments and
  // leaves the rest of the stack as it was. Returns the first result as an integer
  // (number truncated, saturating; boolean 1/0, anything else 0); 0 on error. A numArgs
  // larger than the stack holds counts only what is there.
  int executeFunction(int numArgs);
  // Places the handler's function below the numArgs pushed arguments and runs it as above;
  // 0 when the reference is not registered. Always leaves the stack empty.
  int executeFunctionByHandler(int handler, int numArgs);

  // Pushes the message handler when "__G__TRACKBACK__" is a function; returns its index or 0.
  int pushTraceback();

  void clean();  // empties the stack
  int getTop() const;

 private:
  lua_State* m_pState;
  // Registry references (integer keys: no hashing per call) to this state's handler table and
  // to the interned name "__G__TRACKBACK__", looked up in the globals at every call.
  int m_nHandlerTableRef;
  int m_nTracebackNameRef;
};

class LuaEngine {
 public:
  // The default script engine: created once per process. Given a state it adopts it;
  // given none it creates one with the standard libraries, the engine's own bindings,
  // the engine's print and the engine's module loader.
  static LuaEngine* defaultEngine(lua_State* L = nullptr);
  static bool hasDefaultEngine();

  lua_State* getLuaState() const { return m_pStack->getLuaState(); }
  LuaStack* getLuaStack() const { return m_pStack; }

  // Inserts a loader at position 2 of package.loaders (right after the preload loader).
  void addLuaLoader(lua_CFunction loader);
  // Adds a directory to package.path ("dir/?.lua").
  void addSearchPath(const char* dir);

  // Each returns 0 on success, non-zero on error (the error is logged or given to
  // "__G__TRACKBACK__"). The stack is left empty.
  int executeString(const char* code);
  int executeScriptFile(const char* filename);  // runs: require "filename"
  int executeGlobalFunction(const char* name);  // result as executeFunction's

  // Handler references: issued for the function at index,
  // counting up from 1 and never reused; released by their owners.
  static int registerHandler(lua_State* L, int index);
  void removeScriptHandler(int handler);
  // Number of live handler references (tests check for leaks with it).
  int getHandlerCount() const;

 private:
  explicit LuaEngine(lua_State* L);
  LuaStack* m_pStack;
};

class ScriptEngineManager {
 public:
  static ScriptEngineManager* shared();
  void setScriptEngine(LuaEngine* engine) { m_pEngine = engine; }
  LuaEngine* getScriptEngine() const { return m_pEngine; }
  void removeScriptEngine() { m_pEngine = nullptr; }

 private:
  LuaEngine* m_pEngine = nullptr;
};

}  // namespace engine
