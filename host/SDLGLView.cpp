/*
 * Gives the engine a window and a GLES2 context made by SDL. Creation goes through library, video
 * subsystem, GL attributes, window and context in that order, and each failure is logged and
 * returns nullptr. After that the view owns both handles until end(). The engine's GL state cache
 * is invalidated whenever a context is made, because a new context has none of the state the cache
 * remembers.
 */
#include "host/SDLGLView.h"

#include <SDL.h>

#include "host/SdlLibrary.h"

#include "engine/Log.h"
#include "engine/gl/GLContext.h"
#include "engine/gl/GLStateCache.h"

namespace host {

SDLGLView* SDLGLView::create(const std::string& title, int w, int h) {
  if (!sdl().loaded) {
    engine::log("SDLGLView: %s", sdl().error);
    return nullptr;
  }
  SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    engine::log("SDLGLView: %s", SDL_GetError());
    return nullptr;
  }
  // SDL uses these attributes when it creates the window and the context, so they must be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* win = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                     SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!win) {
    engine::log("SDLGLView: %s", SDL_GetError());
    return nullptr;
  }
  SDL_GLContext ctx = SDL_GL_CreateContext(win);
  if (!ctx) {
    engine::log("SDLGLView: %s", SDL_GetError());
    SDL_DestroyWindow(win);
    return nullptr;
  }
  SDL_GL_SetSwapInterval(1);
  SDL_StartTextInput();  // every key typed is text for the focused field
  engine::GLStateCache::getInstance()->invalidate();
  SDLGLView* v = new SDLGLView();
  v->m_pWindow = win;
  v->m_pContext = ctx;
  int dw = w, dh = h;
  // GL works in drawable pixels, which can differ from the window size asked for, so the frame
  // size comes from the drawable.
  SDL_GL_GetDrawableSize(win, &dw, &dh);
  v->GLView::setFrameSize(float(dw), float(dh));
  v->autorelease();
  return v;
}

SDLGLView::~SDLGLView() { end(); }

// The context goes before its window. Clearing both pointers makes a second call harmless, which
// matters because the destructor calls this again.
void SDLGLView::end() {
  if (m_pContext) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_pContext));
  if (m_pWindow) SDL_DestroyWindow(m_pWindow);
  m_pContext = nullptr;
  m_pWindow = nullptr;
}

void SDLGLView::swapBuffers() {
  if (!m_pWindow) return;
  // The picture is read before the swap, since the back buffer's contents are undefined
  // afterwards. Clearing the path limits each request to one frame.
  if (!m_strScreenshot.empty()) {
    engine::saveFramebufferPNG(m_strScreenshot, int(m_kFrameSize.width), int(m_kFrameSize.height));
    m_strScreenshot.clear();
  }
  engine::GLStateCache::getInstance()->endFrame();
  SDL_GL_SwapWindow(m_pWindow);
}

bool SDLGLView::recreateContext() {
  if (!m_pWindow) return false;
  if (m_pContext) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(m_pContext));
  m_pContext = SDL_GL_CreateContext(m_pWindow);
  // On failure the context pointer stays null, so isOpenGLReady() reports false while the window
  // lives on.
  if (!m_pContext) {
    engine::log("SDLGLView: %s", SDL_GetError());
    return false;
  }
  engine::GLStateCache::getInstance()->invalidate();
  return true;
}

bool SDLGLView::makeCurrent() {
  return m_pWindow && SDL_GL_MakeCurrent(m_pWindow, static_cast<SDL_GLContext>(m_pContext)) == 0;
}

}  // namespace host
