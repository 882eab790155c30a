// Script-supplied bytes through the native modules, in one interpreter for the whole run:
// cmsgpack.unpack, struct.unpack with a format from the input, and protobuf.c decode over a
// registered descriptor set, both the table decoder and the low-level _decode, readers and
// pattern unpack. Bad input may raise script errors; it must not crash, and the
// driver's round-trip checks must hold.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

extern "C" {
#include <lauxlib.h>
#include <lualib.h>
}

#include <google/protobuf/stubs/logging.h>

#include "app/modules/LuaModules.h"
#include "fuzz/modules/ModuleInput.h"

namespace {

lua_State* L = nullptr;
int g_driver = LUA_NOREF;

[[noreturn]] void die(const char* what, const char* detail) {
  std::fprintf(stderr, "modules: %s: %s\n", what, detail ? detail : "");
  std::abort();
}

void open(const char* name, lua_CFunction opener) {
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaded");
  lua_pushcfunction(L, opener);
  lua_pushstring(L, name);
  lua_call(L, 1, 1);
  lua_setfield(L, -2, name);
  lua_pop(L, 2);
}

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) die("cannot read", path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Calls driver[fn] with the arguments pushed above it; aborts on a driver error or a finding.
void call(const char* fn, int nargs) {
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_driver);
  lua_getfield(L, -1, fn);
  lua_remove(L, -2);
  lua_insert(L, -(nargs + 1));
  if (lua_pcall(L, nargs, 1, 0) != 0) die("driver error", lua_tostring(L, -1));
  if (!lua_isnil(L, -1)) die(fn, lua_tostring(L, -1));
  lua_settop(L, 0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  google::protobuf::SetLogHandler(nullptr);  // invalid UTF-8 warnings would flood the run
  L = luaL_newstate();
  luaL_openlibs(L);
  open("protobuf.c", luaopen_protobuf_c);
  open("struct", luaopen_struct);
  open("cmsgpack", luaopen_cmsgpack);

  const std::string set = readFile(FUZZ_CODEC_DESC);
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaded");
  lua_getfield(L, -1, "protobuf.c");
  lua_getfield(L, -1, "register");
  lua_pushlstring(L, set.data(), set.size());
  if (lua_pcall(L, 1, 0, 0) != 0) die("register", lua_tostring(L, -1));
  lua_settop(L, 0);

  lua_pushlstring(L, set.data(), set.size());
  lua_setglobal(L, "descriptor_set");
  if (luaL_dofile(L, FUZZ_DRIVER)) die("driver", lua_tostring(L, -1));
  g_driver = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_settop(L, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace modules_fuzz;
  if (size < 1 || size > (1u << 16)) return 0;
  const char* bytes = reinterpret_cast<const char*>(data);
  switch (data[0] % kCallCount) {
    case kMsgpack:
      lua_pushlstring(L, bytes + 1, size - 1);
      call("msgpack", 1);
      break;
    case kStruct: {
      if (size < 2) return 0;
      const char* rest = bytes + 2;
      const size_t restLen = size - 2;
      const char* zero = static_cast<const char*>(std::memchr(rest, 0, restLen));
      const size_t fmtLen = zero ? size_t(zero - rest) : restLen;
      const size_t dataLen = zero ? restLen - fmtLen - 1 : 0;
      const int start = data[1] == 0 ? 1 : 1 + int(data[1] % (dataLen + 1));
      lua_pushlstring(L, rest, fmtLen);
      lua_pushlstring(L, zero ? zero + 1 : "", dataLen);
      lua_pushinteger(L, start);
      call("struct", 3);
      break;
    }
    case kProtobuf:
    case kPbcDecode:
    case kPbcPattern: {
      if (size < 2) return 0;
      static const char* const kDriverCall[] = {"protobuf", "pbc_decode", "pbc_pattern"};
      lua_pushstring(L, kCodecTypes[data[1] % kCodecTypeCount]);
      lua_pushlstring(L, bytes + 2, size - 2);
      call(kDriverCall[data[0] % kCallCount - kProtobuf], 2);
      break;
    }
  }
  return 0;
}
