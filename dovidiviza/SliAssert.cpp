/*
 * Routes failed-check reports through one process-wide hook pointer, read anew at each report.
 */
#include "dovidiviza/SliAssert.h"

#include <cstdio>

namespace sli {

namespace {
AssertHook g_pAssertHook = nullptr;
}

AssertHook SetAssertHook(AssertHook hook) {
  AssertHook old = g_pAssertHook;
  g_pAssertHook = hook;
  return old;
}

bool ReportCheckFailure(const char* text) {
  if (g_pAssertHook) {
    g_pAssertHook(text);
  } else {
    std::fprintf(stderr, "assertion failed: %s\n", text);
  }
  // Check returns this value as its own result, so it must stay false.
  return false;
}

}  // namespace sli
