// The "struct" module. Plain C-style code over the Lua API only: nothing here owns a
// destructor, so a raised error leaves nothing behind.
#include <cfloat>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" {
#include <lauxlib.h>
}

#include "app/modules/LuaModules.h"

namespace {

// Upper bound on the byte count of "i" and "I"; it keeps an integer item within the uint64_t that
// both pack and unpack work in.
constexpr int kMaxIntSize = 8;
// Alignment that a bare "!" selects, capped at 8 even where max_align_t asks for more.
constexpr size_t kNativeAlign = alignof(max_align_t) < 8 ? alignof(max_align_t) : 8;

// Looks at the first byte in memory of the value 1: it is 1 when the low byte comes first, 0
// otherwise.
bool nativeLittle() {
  const uint16_t one = 1;
  unsigned char b;
  std::memcpy(&b, &one, 1);
  return b == 1;
}

// Settings that hold from the point in the format where they are given until changed. Each walk
// starts with native byte order and align 1, which means no padding.
struct Header {
  bool little;
  size_t align;
};

// One parsed item. For the variable ones unpack fills in size itself once the data has told it the
// length.
struct Item {
  char opt;
  size_t size;   // bytes of a fixed item; 0 for "c0"
  bool variable; // "s", "z", "c0"
};

// Returns def and leaves the format where it is when no digit follows; otherwise it consumes the
// whole run of digits. An explicit 0 thus differs from no number: "c0" gives 0, "c" gives 1.
size_t readNumber(lua_State* L, const char** fmt, size_t def) {
  if (!std::isdigit(static_cast<unsigned char>(**fmt))) return def;
  size_t n = 0;
  while (std::isdigit(static_cast<unsigned char>(**fmt))) {
    n = n * 10 + static_cast<size_t>(*(*fmt)++ - '0');
    if (n > 0x7fffffff) luaL_error(L, "size in format is too large");
  }
  return n;
}

// Reads the next item of the format, applying byte-order and alignment options on the way.
// Returns false at the end of the format.
bool nextItem(lua_State* L, const char** fmt, Header* h, Item* item) {
  // Options that only change the header continue this loop, so the caller sees nothing but real
  // items.
  for (;;) {
    char opt = *(*fmt)++;
    item->opt = opt;
    item->variable = false;
    switch (opt) {
      // Step back onto the terminator, so that the position never passes the end of the format.
      case '\0': --*fmt; return false;
      case ' ': continue;
      case '<': h->little = true; continue;
      case '>': h->little = false; continue;
      case '=': h->little = nativeLittle(); continue;
      case '!': {
        size_t a = readNumber(L, fmt, kNativeAlign);
        // a & (a - 1) clears the lowest set bit: 8 & 7 is 0 and passes, 12 & 11 is 8 and fails.
        // Zero would slip through that test, hence its own check. padding() relies on a power of 2
        // for its masks.
        if (a == 0 || (a & (a - 1)) != 0 || a > 16) luaL_error(L, "alignment %d is not a power of 2 up to 16", (int)a);
        h->align = a;
        continue;
      }
      case 'x': case 'b': case 'B': item->size = 1; return true;
      case 'h': case 'H': item->size = sizeof(short); return true;
      case 'l': case 'L': item->size = sizeof(long); return true;
      case 'T': item->size = sizeof(size_t); return true;
      case 'f': item->size = sizeof(float); return true;
      case 'd': item->size = sizeof(double); return true;
      case 'i': case 'I':
        item->size = readNumber(L, fmt, sizeof(int));
        if (item->size < 1 || item->size > kMaxIntSize)
          luaL_error(L, "integer size %d out of limits [1,%d]", (int)item->size, kMaxIntSize);
        return true;
      case 'c':
        item->size = readNumber(L, fmt, 1);
        item->variable = item->size == 0;
        return true;
      case 's': case 'z': item->size = 0; item->variable = true; return true;
      default: luaL_error(L, "invalid format option '%c'", opt); return false;
    }
  }
}

// Padding in front of an item at offset pos.
size_t padding(const Header& h, const Item& item, size_t pos) {
  // Strings and filler bytes have no alignment, and an align of 1 switches padding off.
  if (item.opt == 'c' || item.opt == 's' || item.opt == 'z' || item.opt == 'x' || h.align <= 1) return 0;
  size_t a = item.size < h.align ? item.size : h.align;
  if ((a & (a - 1)) != 0) return 0;  // odd integer sizes are not aligned
  // With a = 4 and pos = 5 this is (4 - 1) & 3 = 3, which leads to offset 8. At pos = 8 it is (4 -
  // 0) & 3 = 0; the outer mask turns a full step into none.
  return (a - (pos & (a - 1))) & (a - 1);
}

void putBytes(luaL_Buffer* b, const unsigned char* bytes, size_t size, bool little) {
  bool swap = little != nativeLittle();
  for (size_t i = 0; i < size; ++i) luaL_addchar(b, static_cast<char>(bytes[swap ? size - 1 - i : i]));
}

// Works by shifts on the value, so the host's byte order doesn't matter: 0x0102 in two bytes gives
// 02 01 when little, 01 02 when big. Bytes of v above size are dropped, so the caller checks the
// range first.
void putInteger(luaL_Buffer* b, uint64_t v, size_t size, bool little) {
  for (size_t i = 0; i < size; ++i) {
    size_t shift = 8 * (little ? i : size - 1 - i);
    luaL_addchar(b, static_cast<char>((v >> shift) & 0xff));
  }
}

int pack(lua_State* L) {
  const char* fmt = luaL_checkstring(L, 1);
  Header h{nativeLittle(), 1};
  Item item;
  int arg = 2;
  // Bytes written so far; padding is worked out from this offset, so every case must add exactly
  // what it wrote.
  size_t total = 0;
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  while (nextItem(L, &fmt, &h, &item)) {
    size_t pad = padding(h, item, total);
    for (size_t i = 0; i < pad; ++i) luaL_addchar(&b, '\0');
    total += pad;
    switch (item.opt) {
      case 'x': luaL_addchar(&b, '\0'); total += 1; break;
      case 'b': case 'B': case 'h': case 'H': case 'l': case 'L': case 'T': case 'i': case 'I': {
        lua_Number n = luaL_checknumber(L, arg);
        // Either reading of the bytes must hold the value: signed low end, unsigned high end.
        double lo = -std::ldexp(1.0, static_cast<int>(8 * item.size - 1));
        double hi = std::ldexp(1.0, static_cast<int>(8 * item.size));
        // Written as a negation so that NaN, which fails every comparison, is refused too. For one
        // byte the range is -128 up to but not including 256: 200 under "b" is stored as C8, -1
        // under "B" as FF.
        if (!(n >= lo && n < hi)) luaL_argerror(L, arg, "integer overflow");
        // A negative double must go through int64_t, since converting it straight to an unsigned
        // type is undefined. Fractions are cut towards zero.
        uint64_t v = n < 0 ? static_cast<uint64_t>(static_cast<int64_t>(n)) : static_cast<uint64_t>(n);
        putInteger(&b, v, item.size, h.little);
        total += item.size;
        ++arg;
        break;
      }
      case 'f': {
        float f = static_cast<float>(luaL_checknumber(L, arg++));
        putBytes(&b, reinterpret_cast<const unsigned char*>(&f), sizeof f, h.little);
        total += sizeof f;
        break;
      }
      case 'd': {
        double d = luaL_checknumber(L, arg++);
        putBytes(&b, reinterpret_cast<const unsigned char*>(&d), sizeof d, h.little);
        total += sizeof d;
        break;
      }
      case 'c': {
        size_t len = 0;
        const char* s = luaL_checklstring(L, arg, &len);
        // "c0" writes the whole string; "c4" writes the first four characters and needs at least
        // that many.
        size_t n = item.variable ? len : item.size;
        if (len < n) luaL_argerror(L, arg, "string too short");
        luaL_addlstring(&b, s, n);
        total += n;
        ++arg;
        break;
      }
      case 's': case 'z': {
        size_t len = 0;
        const char* s = luaL_checklstring(L, arg, &len);
        // unpack ends such a string at the first zero, so one inside it would cut the value short
        // and shift all that follows.
        if (std::memchr(s, '\0', len)) luaL_argerror(L, arg, "string contains zeros");
        // The extra byte is the terminator that Lua keeps behind every string.
        luaL_addlstring(&b, s, len + 1);
        total += len + 1;
        ++arg;
        break;
      }
    }
  }
  luaL_pushresult(&b);
  return 1;
}

int unpack(lua_State* L) {
  const char* fmt = luaL_checkstring(L, 1);
  size_t len = 0;
  const unsigned char* data = reinterpret_cast<const unsigned char*>(luaL_checklstring(L, 2, &len));
  lua_Integer init = luaL_optinteger(L, 3, 1);
  // init may be one past the end, which leaves nothing to read. The test for >= 1 comes first, so
  // the subtraction can't wrap.
  luaL_argcheck(L, init >= 1 && static_cast<size_t>(init - 1) <= len, 3, "initial position out of string");
  size_t pos = static_cast<size_t>(init - 1);
  Header h{nativeLittle(), 1};
  Item item;
  int results = 0;
  while (nextItem(L, &fmt, &h, &item)) {
    // pos counts from the start of the data, not from init, so alignment is relative to the whole
    // string.
    size_t need = padding(h, item, pos);
    if (item.opt == 'c' && item.variable) {
      // The count is the value read just before, and it is taken off the results. With "Bc0" on
      // the bytes 3, a, b, c, the 3 is popped and the call returns "abc" and 5.
      if (results == 0 || !lua_isnumber(L, -1)) luaL_error(L, "format 'c0' needs a previous size");
      lua_Number n = lua_tonumber(L, -1);
      if (!(n >= 0 && n <= static_cast<lua_Number>(len))) luaL_error(L, "data string too short for 'c0'");
      item.size = static_cast<size_t>(n);
      lua_pop(L, 1);
      --results;
    }
    if (item.opt != 's' && item.opt != 'z') need += item.size;
    // pos never exceeds len, so comparing with the bytes left can't wrap. This must precede any
    // read of a fixed item.
    if (need > len - pos) luaL_error(L, "data string too short for '%c' at byte %d", item.opt, (int)(pos + 1));
    pos += padding(h, item, pos);
    luaL_checkstack(L, 2, "too many results");
    switch (item.opt) {
      // Goes straight to the next item, because nothing was pushed and results must not grow.
      case 'x': pos += 1; continue;
      case 'b': case 'B': case 'h': case 'H': case 'l': case 'L': case 'T': case 'i': case 'I': {
        uint64_t v = 0;
        for (size_t i = 0; i < item.size; ++i) {
          // Bytes are taken from the most significant down: 34 12 in little order is read as 12,
          // then 34, giving 0x1234.
          size_t at = h.little ? item.size - 1 - i : i;
          v = (v << 8) | data[pos + at];
        }
        bool isSigned = item.opt == 'b' || item.opt == 'h' || item.opt == 'l' || item.opt == 'i';
        // Extends the sign: FF under "b" has bit 7 set, so all bits above it are set and the
        // result is -1. Eight bytes are left out because a shift by 64 is undefined and the cast
        // alone suffices.
        if (isSigned && item.size < 8 && (v >> (8 * item.size - 1)) & 1) v |= ~uint64_t(0) << (8 * item.size);
        lua_pushnumber(L, isSigned ? static_cast<lua_Number>(static_cast<int64_t>(v)) : static_cast<lua_Number>(v));
        break;
      }
      case 'f': case 'd': {
        unsigned char bytes[8];
        bool swap = h.little != nativeLittle();
        for (size_t i = 0; i < item.size; ++i) bytes[i] = data[pos + (swap ? item.size - 1 - i : i)];
        if (item.opt == 'f') {
          float f;
          std::memcpy(&f, bytes, sizeof f);
          lua_pushnumber(L, f);
        } else {
          double d;
          std::memcpy(&d, bytes, sizeof d);
          lua_pushnumber(L, d);
        }
        break;
      }
      case 'c':
        lua_pushlstring(L, reinterpret_cast<const char*>(data + pos), item.size);
        break;
      case 's': case 'z': {
        const void* end = std::memchr(data + pos, '\0', len - pos);
        if (!end) luaL_error(L, "unfinished string in data at byte %d", (int)(pos + 1));
        item.size = static_cast<size_t>(static_cast<const unsigned char*>(end) - (data + pos));
        lua_pushlstring(L, reinterpret_cast<const char*>(data + pos), item.size);
        // Added after the push, so the terminator is skipped but isn't part of the value.
        item.size += 1;
        break;
      }
    }
    pos += item.size;
    ++results;
  }
  luaL_checkstack(L, 1, "too many results");
  // One-based position behind the last item, returned after the values; it can serve as the third
  // argument of a following call.
  lua_pushinteger(L, static_cast<lua_Integer>(pos + 1));
  return results + 1;
}

// Adds up the same padding as pack: "!4bi4" is 1 + 3 + 4 = 8, while "bi4" without alignment is 5.
int size(lua_State* L) {
  const char* fmt = luaL_checkstring(L, 1);
  Header h{nativeLittle(), 1};
  Item item;
  size_t total = 0;
  while (nextItem(L, &fmt, &h, &item)) {
    if (item.variable) luaL_argerror(L, 1, "options 'c0', 's' and 'z' have variable size");
    total += padding(h, item, total) + item.size;
  }
  lua_pushinteger(L, static_cast<lua_Integer>(total));
  return 1;
}

const luaL_Reg kFunctions[] = {{"pack", pack}, {"unpack", unpack}, {"size", size}, {nullptr, nullptr}};

}  // namespace

// luaL_register leaves the module table on the stack, and that is the one value returned.
extern "C" int luaopen_struct(lua_State* L) {
  luaL_register(L, "struct", kFunctions);
  return 1;
}
