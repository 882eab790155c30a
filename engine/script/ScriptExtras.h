#pragma once
// Hand-written additions to the generated engine bindings.
extern "C" {
#include <lua.h>
}

namespace engine {

// Sequence:create(actions) and Spawn:create(actions): a table of actions, or the actions as
// arguments.
void registerScriptExtras(lua_State* L);

}  // namespace engine
