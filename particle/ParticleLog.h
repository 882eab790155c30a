#pragma once
// The particle engine's diagnostics. The core stays free of the engine: its lines go to a sink
// that whoever hosts it sets (the particle system forwards them to the engine's log); without
// one they go to standard error.

namespace particle {

using LogSink = void (*)(const char* line);

// printf-style; the line carries no trailing newline.
void log(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Routes every later line to sink (nullptr: standard error).
void setLogSink(LogSink sink);

}  // namespace particle
