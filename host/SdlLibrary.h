#pragma once
// The window library is opened at run time, the first time a window is made: a headless run
// never maps it (nor the display, sound and input libraries it pulls in). Include after
// <SDL.h>: the SDL calls of the player then go through the pointers loaded here.
#include <SDL.h>

namespace host {

#define KIVO_SDL_FUNCTIONS(X)                                                                  \
  X(SDL_InitSubSystem) X(SDL_GetError) X(SDL_SetHint) X(SDL_GL_SetAttribute) X(SDL_CreateWindow) \
  X(SDL_DestroyWindow) X(SDL_GL_CreateContext) X(SDL_GL_DeleteContext) X(SDL_GL_MakeCurrent)     \
  X(SDL_GL_SetSwapInterval) X(SDL_GL_SwapWindow) X(SDL_GL_GetDrawableSize) X(SDL_StartTextInput) \
  X(SDL_PollEvent) X(SDL_GetPerformanceCounter) X(SDL_GetPerformanceFrequency) X(SDL_Delay)

struct SdlLibrary {
#define KIVO_SDL_POINTER(name) decltype(&::name) name = nullptr;
  KIVO_SDL_FUNCTIONS(KIVO_SDL_POINTER)
#undef KIVO_SDL_POINTER
  bool loaded = false;
  const char* error = nullptr;  // why loading failed
};

// Loads the library on first call; loaded is false (and error says why) when it cannot.
SdlLibrary& sdl();

}  // namespace host

#ifndef KIVO_SDL_LIBRARY_IMPL
#define SDL_InitSubSystem host::sdl().SDL_InitSubSystem
#define SDL_GetError host::sdl().SDL_GetError
#define SDL_SetHint host::sdl().SDL_SetHint
#define SDL_GL_SetAttribute host::sdl().SDL_GL_SetAttribute
#define SDL_CreateWindow host::sdl().SDL_CreateWindow
#define SDL_DestroyWindow host::sdl().SDL_DestroyWindow
#define SDL_GL_CreateContext host::sdl().SDL_GL_CreateContext
#define SDL_GL_DeleteContext host::sdl().SDL_GL_DeleteContext
#define SDL_GL_MakeCurrent host::sdl().SDL_GL_MakeCurrent
#define SDL_GL_SetSwapInterval host::sdl().SDL_GL_SetSwapInterval
#define SDL_GL_SwapWindow host::sdl().SDL_GL_SwapWindow
#define SDL_GL_GetDrawableSize host::sdl().SDL_GL_GetDrawableSize
#define SDL_StartTextInput host::sdl().SDL_StartTextInput
#define SDL_PollEvent host::sdl().SDL_PollEvent
#define SDL_GetPerformanceCounter host::sdl().SDL_GetPerformanceCounter
#define SDL_GetPerformanceFrequency host::sdl().SDL_GetPerformanceFrequency
#define SDL_Delay host::sdl().SDL_Delay
#endif
