/*
 * Opens SDL2 once, on the first sdl() call, and fills the function table from the list in the
 * header. The macro must be defined before the include, or the SDL names used here would expand
 * into calls to sdl() itself.
 */
#define KIVO_SDL_LIBRARY_IMPL
#include "host/SdlLibrary.h"

#include <dlfcn.h>

namespace host {

SdlLibrary& sdl() {
  static SdlLibrary library = [] {
    SdlLibrary l;
    void* handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      l.error = dlerror();
      return l;
    }
    bool all = true;
#define KIVO_SDL_LOAD(name)                                                     \
  l.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));           \
  all = all && l.name != nullptr;
    KIVO_SDL_FUNCTIONS(KIVO_SDL_LOAD)
#undef KIVO_SDL_LOAD
    l.loaded = all;
    if (!all) l.error = "libSDL2-2.0.so.0 lacks a function the player uses";
    return l;
  }();
  return library;
}

}  // namespace host
