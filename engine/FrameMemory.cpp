#include "engine/FrameMemory.h"

#include <cstdlib>  // names the C library (__GLIBC__)
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace engine {

void keepFrameMemory() {
#if defined(__GLIBC__)
  static const bool kept = [] {
    // Up to 64 MB stay at the top of the heap; blocks under 16 MB come from the heap and
    // are reused. Both are fixed, so glibc no longer moves them with what was freed last.
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_MMAP_THRESHOLD, 16 << 20);
    return true;
  }();
  (void)kept;
#endif
}

}  // namespace engine
