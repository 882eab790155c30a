#pragma once
// The engine's one log function. Every line of the runtime goes through engine::log;
// a hook (the launch installs the debug log) receives each formatted line, from any thread.
#include <cstdarg>

namespace engine {

using LogHook = void (*)(const char* line);

// printf-style; the formatted line carries no trailing newline.
void log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void logv(const char* fmt, va_list ap);

// Route every later line to hook (nullptr restores the default: standard error).
void setLogHook(LogHook hook);
LogHook getLogHook();

}  // namespace engine
