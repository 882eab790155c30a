#pragma once
// Calls from the platform bridge into the scripts. Both work on the interpreter of the script
// engine registered with the engine's script engine manager and leave the script stack as
// they found it, so they are safe even when the host answers synchronously from inside a
// script's own call (a login or share call-back re-entering the interpreter).
namespace platform {

// Calls the global function name with no arguments and discards its result: protected, with
// "__G__TRACKBACK__" as the message handler when that is a function. False, silently, when
// the global is not a function, when there is no interpreter, or when the call failed.
bool callGlobalFunction(const char* name);

// The caller has pushed numArgs arguments: calls the handler's function with them and
// consumes them. Returns the first result as an integer, 0 when the handler is not
// registered or the call failed. Nothing else on the stack is touched.
int callHandler(int handler, int numArgs);

}  // namespace platform
