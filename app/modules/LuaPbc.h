#pragma once
// The low-level function set of "protobuf.c" that the codec's usual Lua wrapper calls:
// environments (_env_*), readers (_rmessage_*), writers (_wmessage_*), patterns
// (_pattern_*), the event decoder (_decode), _last_error and the collection helpers.
//
// Handles given to scripts are light userdata, as the wrapper expects, but they carry a
// token, never an address: every call looks its token up among the live objects, so a
// handle used after its object was deleted or collected raises "userdata N is not a live
// <kind>" instead of touching freed memory. A handle's token is never reused.
extern "C" {
#include <lua.h>
}

namespace pbc {

// Adds the functions to the module table at index table.
void addFunctions(lua_State* L, int table);

}  // namespace pbc
