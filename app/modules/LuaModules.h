#pragma once
// Native script modules. Each opener registers its module the way a Lua 5.1 C module does
// (package.loaded[name] and the global of that name) and returns the module table.
extern "C" {
#include <lua.h>
}

extern "C" {

// "protobuf.c": protocol-buffer messages as tables, over descriptors the scripts register.
//   register(set)            set: a serialised FileDescriptorSet (protoc --descriptor_set_out
//                            --include_imports); files already known are skipped; returns true.
//   encode(type, table)      the bytes of a message of the full type name ("pkg.Msg").
//   decode(type, data[, n])  a table from bytes: data is a string (n, when given, limits the
//                            bytes used) or a light userdata pointer with its length n.
//   has(type)                true when the type is registered.
// Tables: a field by its name; repeated fields as arrays; map fields as tables; nested
// messages as tables; enums by name or number on encode, by name on decode; bytes and
// strings as strings; 64-bit integers as numbers (exact up to 2^53). Decoded tables hold the
// fields present plus every repeated field (possibly empty); reading an absent singular
// scalar gives its default through the table's metatable. Unknown types and fields, wrong
// value types, missing required fields and malformed bytes raise script errors.
// The module also carries the low-level function set (_env_new, _decode, _rmessage_*,
// _wmessage_*, _pattern_*, ...) that the codec's usual Lua wrapper calls: see LuaPbc.h.
int luaopen_protobuf_c(lua_State* L);

// "struct": binary packing.
//   pack(fmt, ...) -> string      unpack(fmt, s[, i]) -> values..., next position
//   size(fmt) -> bytes
// Format: "<" little endian, ">" big endian, "=" native, "!n" aligns items to at most n
// bytes ("!" alone: native alignment), "x" one zero byte of padding, "b"/"B" signed/unsigned
// char, "h"/"H" short, "l"/"L" long (8 bytes), "T" size_t, "i[n]"/"I[n]" integers of n bytes
// (default 4, up to 8), "f" float, "d" double, "cN" N chars ("c0": pack the whole string;
// unpack as many chars as the value just unpacked says), "s" or "z" a zero-terminated
// string. Spaces are ignored. unpack starts at byte i (1-based) and checks every item against
// the data; a short string raises "data string too short".
int luaopen_struct(lua_State* L);

// "cmsgpack": MessagePack.
//   pack(...) -> string           every argument, one object after the other
//   unpack(s) -> values...        every object in the string
// nil, booleans, numbers (integral values as integers, others as float or double, whichever
// is exact), strings and tables (a table whose keys are exactly 1..n is an array, any other
// a map) round trip. Functions, userdata and threads are packed as nil. Nesting deeper than
// 32 levels, truncated or malformed data raise script errors.
int luaopen_cmsgpack(lua_State* L);

}
