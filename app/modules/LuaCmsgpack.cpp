// The "cmsgpack" module over msgpack-c. Packing walks the values without raising and
// raises only after the packer's buffer is freed; unpacking keeps msgpack-c's result in a
// collected userdata, so an error while building tables frees it too.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

extern "C" {
#include <lauxlib.h>
}

#include <msgpack.h>

#include "app/modules/LuaModules.h"

namespace {

// Bounds the recursion of both directions: the outermost table is depth 0, so 32 nested tables
// pass and the 33rd fails.
constexpr int kMaxDepth = 32;
const char kUnpackedMeta[] = "cmsgpack.unpacked";

struct PackState {
  lua_State* L;
  msgpack_packer pk;
  char error[128];
};

// The first message is kept, since outer levels may fail again while unwinding. Returning false
// lets callers write "return fail(...)".
bool fail(PackState* s, const char* msg) {
  if (!s->error[0]) std::snprintf(s->error, sizeof s->error, "%s", msg);
  return false;
}

// packTable and packValue call each other. idx must be an absolute stack index, because both push
// values while they still use it.
bool packValue(PackState* s, int idx, int depth);

// An array when the keys are exactly 1..n.
bool tableLength(lua_State* L, int idx, size_t* count, bool* isArray) {
  // Keys that are distinct whole numbers from 1 up, with the largest equal to their count, can
  // only be 1..n. Keys 1, 2, 4 give n = 3 and maxKey = 4, so a map; an empty table gives 0 and 0,
  // so an array.
  size_t n = 0;
  lua_Number maxKey = 0;
  bool array = true;
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    // Drops the value and leaves the key, which the next lua_next call needs.
    lua_pop(L, 1);
    ++n;
    if (array) {
      if (lua_type(L, -1) == LUA_TNUMBER) {
        lua_Number k = lua_tonumber(L, -1);
        if (k >= 1 && std::floor(k) == k) {
          if (k > maxKey) maxKey = k;
        } else {
          array = false;
        }
      } else {
        array = false;
      }
    }
  }
  *count = n;
  *isArray = array && maxKey == static_cast<lua_Number>(n);
  // MessagePack stores element counts in at most 32 bits.
  return n <= 0xffffffffu;
}

bool packTable(PackState* s, int idx, int depth) {
  lua_State* L = s->L;
  if (depth >= kMaxDepth) return fail(s, "cmsgpack.pack: tables nested deeper than 32 levels");
  if (!lua_checkstack(L, 4)) return fail(s, "cmsgpack.pack: out of stack space");
  size_t n = 0;
  bool isArray = false;
  if (!tableLength(L, idx, &n, &isArray)) return fail(s, "cmsgpack.pack: table too large");
  if (isArray) {
    if (msgpack_pack_array(&s->pk, n)) return fail(s, "cmsgpack.pack: out of memory");
    for (size_t i = 1; i <= n; ++i) {
      lua_rawgeti(L, idx, static_cast<int>(i));
      bool ok = packValue(s, lua_gettop(L), depth + 1);
      lua_pop(L, 1);
      if (!ok) return false;
    }
    return true;
  }
  // The header promises n pairs, so the loop below must write exactly that many; the count comes
  // from a full traversal of the same table.
  if (msgpack_pack_map(&s->pk, n)) return fail(s, "cmsgpack.pack: out of memory");
  lua_pushnil(L);
  while (lua_next(L, idx)) {
    int top = lua_gettop(L);
    // The key is packed in place. packValue calls lua_tolstring only on real strings, so a numeric
    // key is not turned into a string, which would confuse lua_next.
    bool ok = packValue(s, top - 1, depth + 1) && packValue(s, top, depth + 1);
    lua_pop(L, 1);
    if (!ok) {
      // On failure no further lua_next consumes the key, so it is popped here to keep the stack
      // balanced for the outer levels.
      lua_pop(L, 1);
      return false;
    }
  }
  return true;
}

bool packNumber(PackState* s, lua_Number n) {
  int rc;
  // The upper bound excludes 2^64, which does not fit uint64_t. So 3.0 is packed as an integer,
  // 0.5 as a float and 0.1 as a double, since 0.1 changes when cast to float. NaN equals nothing
  // and ends up as a double.
  if (std::floor(n) == n && n >= -9223372036854775808.0 && n < 18446744073709551616.0) {
    rc = n >= 0 ? msgpack_pack_uint64(&s->pk, static_cast<uint64_t>(n))
                : msgpack_pack_int64(&s->pk, static_cast<int64_t>(n));
  } else if (static_cast<lua_Number>(static_cast<float>(n)) == n) {
    rc = msgpack_pack_float(&s->pk, static_cast<float>(n));
  } else {
    rc = msgpack_pack_double(&s->pk, n);
  }
  return rc == 0 || fail(s, "cmsgpack.pack: out of memory");
}

bool packValue(PackState* s, int idx, int depth) {
  lua_State* L = s->L;
  int rc = 0;
  switch (lua_type(L, idx)) {
    case LUA_TBOOLEAN:
      rc = lua_toboolean(L, idx) ? msgpack_pack_true(&s->pk) : msgpack_pack_false(&s->pk);
      break;
    case LUA_TNUMBER:
      return packNumber(s, lua_tonumber(L, idx));
    case LUA_TSTRING: {
      size_t len = 0;
      const char* str = lua_tolstring(L, idx, &len);
      if (len > 0xffffffffu) return fail(s, "cmsgpack.pack: string too long");
      // A failed header stops the || before the body is written.
      rc = msgpack_pack_str(&s->pk, len) || msgpack_pack_str_body(&s->pk, str, len);
      break;
    }
    case LUA_TTABLE:
      return packTable(s, idx, depth);
    default:  // nil, and values with no MessagePack form
      rc = msgpack_pack_nil(&s->pk);
      break;
  }
  return rc == 0 || fail(s, "cmsgpack.pack: out of memory");
}

int pack(lua_State* L) {
  int n = lua_gettop(L);
  if (n == 0) return luaL_argerror(L, 1, "at least one value expected");
  bool ok = true;
  char error[128] = "";
  {
    msgpack_sbuffer buf;
    msgpack_sbuffer_init(&buf);
    PackState s;
    s.L = L;
    s.error[0] = '\0';
    msgpack_packer_init(&s.pk, &buf, msgpack_sbuffer_write);
    // n was taken before anything was pushed, and packValue restores the stack, so i keeps naming
    // the arguments.
    for (int i = 1; ok && i <= n; ++i) ok = packValue(&s, i, 0);
    if (ok) lua_pushlstring(L, buf.data ? buf.data : "", buf.size);  // raises only when out of memory
    else std::memcpy(error, s.error, sizeof error);
    msgpack_sbuffer_destroy(&buf);
  }
  if (!ok) return luaL_error(L, "%s", error);
  return 1;
}

// Structural check of one object before msgpack-c sees it: every length must fit in the
// data, so no header can make it allocate more than the data could hold.
enum ScanResult { kOk, kTruncated, kInvalid, kTooDeep };

ScanResult scan(const unsigned char* p, size_t len, size_t* pos, int depth) {
  // *pos never passes len, so the subtraction cannot wrap.
  auto need = [&](size_t n) { return n <= len - *pos; };
  // Reads n bytes big-endian: 01 02 gives 258.
  auto be = [&](size_t at, size_t n) {
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | p[at + i];
    return v;
  };
  if (!need(1)) return kTruncated;
  unsigned char b = p[(*pos)++];
  uint64_t body = 0, items = 0;
  bool container = (b >= 0x80 && b <= 0x9f) || (b >= 0xdc && b <= 0xdf);
  if (container && depth >= kMaxDepth) return kTooDeep;
  // Small integers, nil, false and true are complete in their first byte.
  if (b <= 0x7f || b >= 0xe0 || b == 0xc0 || b == 0xc2 || b == 0xc3) return kOk;
  if (b >= 0xa0 && b <= 0xbf) {
    body = b & 0x1f;
  } else if (b >= 0x90 && b <= 0x9f) {
    items = b & 0x0f;
  } else if (b >= 0x80 && b <= 0x8f) {
    // A map holds a key and a value for each pair, so 0x82 stands for 4 items.
    items = 2 * static_cast<uint64_t>(b & 0x0f);
  } else {
    size_t lenBytes = 0;
    switch (b) {
      case 0xc4: case 0xd9: lenBytes = 1; break;
      case 0xc5: case 0xda: lenBytes = 2; break;
      case 0xc6: case 0xdb: lenBytes = 4; break;
      // The extension forms carry a type byte besides the payload, hence the initial 1: a length
      // of 5 makes a body of 6.
      case 0xc7: lenBytes = 1; body = 1; break;
      case 0xc8: lenBytes = 2; body = 1; break;
      case 0xc9: lenBytes = 4; body = 1; break;
      case 0xca: body = 4; break;
      case 0xcb: body = 8; break;
      case 0xcc: case 0xd0: body = 1; break;
      case 0xcd: case 0xd1: body = 2; break;
      case 0xce: case 0xd2: body = 4; break;
      case 0xcf: case 0xd3: body = 8; break;
      case 0xd4: body = 2; break;
      case 0xd5: body = 3; break;
      case 0xd6: body = 5; break;
      case 0xd7: body = 9; break;
      case 0xd8: body = 17; break;
      case 0xdc: case 0xde: lenBytes = 2; break;
      case 0xdd: case 0xdf: lenBytes = 4; break;
      default: return kInvalid;  // 0xc1
    }
    if (lenBytes) {
      if (!need(lenBytes)) return kTruncated;
      uint64_t n = be(*pos, lenBytes);
      *pos += lenBytes;
      if (b >= 0xdc) items = (b == 0xde || b == 0xdf) ? 2 * n : n;
      else body += n;
    }
  }
  if (body) {
    // Comparing with the bytes left, not adding body to *pos first, keeps a huge length from
    // overflowing.
    if (body > len - *pos) return kTruncated;
    *pos += body;
    return kOk;
  }
  if (items) {
    // A header claiming four billion items with ten bytes left is refused here, before any loop or
    // allocation.
    if (items > len - *pos) return kTruncated;  // each item takes a byte at least
    for (uint64_t i = 0; i < items; ++i) {
      ScanResult r = scan(p, len, pos, depth + 1);
      if (r != kOk) return r;
    }
  }
  return kOk;
}

// A zone is present only while a result is held. unpack reinitialises the struct after destroying
// it, so a later collection finds nothing to free twice.
int unpackedGc(lua_State* L) {
  auto* u = static_cast<msgpack_unpacked*>(lua_touserdata(L, 1));
  if (u && u->zone) msgpack_unpacked_destroy(u);
  return 0;
}

// Pushes one object; false (nothing pushed) with the reason in *error.
bool pushObject(lua_State* L, const msgpack_object& o, const char** error) {
  // One level needs at most three slots at a time: the table, a key and a value.
  if (!lua_checkstack(L, 3)) {
    *error = "cmsgpack.unpack: out of stack space";
    return false;
  }
  switch (o.type) {
    case MSGPACK_OBJECT_NIL: lua_pushnil(L); return true;
    case MSGPACK_OBJECT_BOOLEAN: lua_pushboolean(L, o.via.boolean); return true;
    case MSGPACK_OBJECT_POSITIVE_INTEGER: lua_pushnumber(L, static_cast<lua_Number>(o.via.u64)); return true;
    case MSGPACK_OBJECT_NEGATIVE_INTEGER: lua_pushnumber(L, static_cast<lua_Number>(o.via.i64)); return true;
    case MSGPACK_OBJECT_FLOAT32:
    case MSGPACK_OBJECT_FLOAT64: lua_pushnumber(L, o.via.f64); return true;
    case MSGPACK_OBJECT_STR: lua_pushlstring(L, o.via.str.ptr, o.via.str.size); return true;
    case MSGPACK_OBJECT_BIN: lua_pushlstring(L, o.via.bin.ptr, o.via.bin.size); return true;
    case MSGPACK_OBJECT_ARRAY: {
      lua_createtable(L, static_cast<int>(o.via.array.size), 0);
      for (uint32_t i = 0; i < o.via.array.size; ++i) {
        if (!pushObject(L, o.via.array.ptr[i], error)) {
          lua_pop(L, 1);
          return false;
        }
        // A nil element leaves a hole in the array, so the table's length may then be smaller than
        // the packed count.
        lua_rawseti(L, -2, static_cast<int>(i + 1));
      }
      return true;
    }
    case MSGPACK_OBJECT_MAP: {
      lua_createtable(L, 0, static_cast<int>(o.via.map.size));
      for (uint32_t i = 0; i < o.via.map.size; ++i) {
        const msgpack_object_kv& kv = o.via.map.ptr[i];
        if (!pushObject(L, kv.key, error)) {
          lua_pop(L, 1);
          return false;
        }
        // lua_rawset would raise for these keys; catching them here gives the module's own
        // message. The two values popped are the key and the table.
        if (lua_isnil(L, -1) || (lua_type(L, -1) == LUA_TNUMBER && std::isnan(lua_tonumber(L, -1)))) {
          lua_pop(L, 2);
          *error = "cmsgpack.unpack: map key is nil or NaN";
          return false;
        }
        if (!pushObject(L, kv.val, error)) {
          lua_pop(L, 2);
          return false;
        }
        // A repeated key keeps its last value, and a nil value leaves the key absent.
        lua_rawset(L, -3);
      }
      return true;
    }
    default:
      *error = "cmsgpack.unpack: extension types are not supported";
      return false;
  }
}

int unpack(lua_State* L) {
  size_t len = 0;
  const char* data = luaL_checklstring(L, 1, &len);
  // Extra arguments go, so the stack is the string, the userdata and then the results, which end
  // up as the topmost values.
  lua_settop(L, 1);
  auto* u = static_cast<msgpack_unpacked*>(lua_newuserdata(L, sizeof(msgpack_unpacked)));
  // Initialised before the metatable is attached, because the finaliser reads the zone field.
  msgpack_unpacked_init(u);
  luaL_getmetatable(L, kUnpackedMeta);
  lua_setmetatable(L, -2);

  size_t off = 0;
  int results = 0;
  while (off < len) {
    // scan moves end past one object. msgpack-c is then given end as its length and must stop
    // exactly there, so both agree on where the object ends.
    size_t end = off;
    ScanResult r = scan(reinterpret_cast<const unsigned char*>(data), len, &end, 0);
    if (r == kTruncated) return luaL_error(L, "cmsgpack.unpack: truncated data at byte %d", (int)(off + 1));
    if (r == kInvalid) return luaL_error(L, "cmsgpack.unpack: invalid data at byte %d", (int)(off + 1));
    if (r == kTooDeep) return luaL_error(L, "cmsgpack.unpack: data nested deeper than %d levels", kMaxDepth);
    // Frees the previous object's zone before the next is parsed. Its strings were already copied
    // into Lua.
    msgpack_unpacked_destroy(u);
    msgpack_unpacked_init(u);
    size_t next = off;
    if (msgpack_unpack_next(u, data, end, &next) != MSGPACK_UNPACK_SUCCESS || next != end)
      return luaL_error(L, "cmsgpack.unpack: invalid data at byte %d", (int)(off + 1));
    const char* error = nullptr;
    if (!pushObject(L, u->data, &error)) return luaL_error(L, "%s", error);
    ++results;
    off = end;
  }
  // Frees the last zone now instead of waiting for a collection. An empty input skips the loop and
  // returns no values.
  msgpack_unpacked_destroy(u);
  msgpack_unpacked_init(u);
  return results;
}

const luaL_Reg kFunctions[] = {{"pack", pack}, {"unpack", unpack}, {nullptr, nullptr}};

}  // namespace

extern "C" int luaopen_cmsgpack(lua_State* L) {
  // A second open in the same state finds the metatable and leaves its __gc in place.
  if (luaL_newmetatable(L, kUnpackedMeta)) {
    lua_pushcfunction(L, unpackedGc);
    lua_setfield(L, -2, "__gc");
  }
  lua_pop(L, 1);
  luaL_register(L, "cmsgpack", kFunctions);
  return 1;
}
