// Writes the seed inputs of fuzz_modules: seeds.lua describes them as script values, packed
// and encoded here by the modules themselves. Usage: seedgen <descriptor set> <seeds.lua> <dir>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include "app/modules/LuaModules.h"
#include "fuzz/modules/ModuleInput.h"

namespace {

std::string g_dir;

// emit(name, bytes): one seed file.
int emit(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  size_t len = 0;
  // The length comes from Lua, so zero bytes inside a seed are kept; they are what separates
  // format and data in a struct input.
  const char* bytes = luaL_checklstring(L, 2, &len);
  std::ofstream out(g_dir + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes, static_cast<std::streamsize>(len));
  if (!out) return luaL_error(L, "cannot write seed %s", name);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <descriptor set> <seeds.lua> <dir>\n", argv[0]);
    return 2;
  }
  // Must be set before the script runs, since emit() builds its paths from it.
  g_dir = argv[3];
  std::ifstream in(argv[1], std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string set((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaded");
  const struct { const char* name; lua_CFunction open; } modules[] = {
      {"protobuf.c", luaopen_protobuf_c}, {"struct", luaopen_struct}, {"cmsgpack", luaopen_cmsgpack}};
  for (const auto& m : modules) {
    lua_pushcfunction(L, m.open);
    lua_pushstring(L, m.name);
    // Each opener gets its module name as the argument, as require would pass it. The result goes
    // into package.loaded, just below it on the stack, so require in the script finds it there.
    lua_call(L, 1, 1);
    lua_setfield(L, -2, m.name);
  }
  lua_settop(L, 0);

  lua_register(L, "emit", emit);
  lua_pushlstring(L, set.data(), set.size());
  lua_setglobal(L, "descriptor_set");
  lua_newtable(L);
  for (size_t i = 0; i < modules_fuzz::kCodecTypeCount; ++i) {
    // Maps a type name to its index, the value for byte 1 of an input: "fuzzcodec.Point" gives 3,
    // and the fuzz target's 3 % 5 picks it again.
    lua_pushinteger(L, static_cast<lua_Integer>(i));
    lua_setfield(L, -2, modules_fuzz::kCodecTypes[i]);
  }
  lua_setglobal(L, "codec_types");
  lua_pushinteger(L, modules_fuzz::kMsgpack);
  lua_setglobal(L, "CALL_MSGPACK");
  lua_pushinteger(L, modules_fuzz::kStruct);
  lua_setglobal(L, "CALL_STRUCT");
  lua_pushinteger(L, modules_fuzz::kProtobuf);
  lua_setglobal(L, "CALL_PROTOBUF");
  lua_pushinteger(L, modules_fuzz::kPbcDecode);
  lua_setglobal(L, "CALL_PBC_DECODE");
  lua_pushinteger(L, modules_fuzz::kPbcPattern);
  lua_setglobal(L, "CALL_PBC_PATTERN");

  int rc = 0;
  // An error raised by emit() also ends up here. Seeds written before it stay in the directory.
  if (luaL_dofile(L, argv[2]) != 0) {
    std::fprintf(stderr, "seedgen: %s\n", lua_tostring(L, -1));
    rc = 1;
  }
  lua_close(L);
  return rc;
}
