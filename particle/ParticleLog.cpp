/*
 * Formats diagnostic lines and passes them to a replaceable sink.
 */
#include "particle/ParticleLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace particle {

namespace {
std::atomic<LogSink> g_sink{nullptr};
}

void setLogSink(LogSink sink) { g_sink.store(sink); }

void log(const char* format, ...) {
  // Longer text is cut to 1023 characters.
  char line[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  // Loaded once, so a concurrent setLogSink cannot null the pointer between test and call.
  if (LogSink sink = g_sink.load())
    sink(line);
  else
    std::fprintf(stderr, "%s\n", line);
}

}  // namespace particle
