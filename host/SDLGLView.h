#pragma once
// A window with a GLES2 context, through SDL2.
#include <string>

#include "engine/GLView.h"

struct SDL_Window;

namespace host {

class SDLGLView : public engine::GLView {
 public:
  static SDLGLView* create(const std::string& title, int w, int h);  // autoreleased, or nullptr
  ~SDLGLView() override;

  void swapBuffers() override;
  bool isOpenGLReady() override { return m_pContext != nullptr; }
  bool makeCurrent() override;
  void end() override;
  bool recreateContext() override;

  // Saved from the next frame, just before it is shown.
  void requestScreenshot(const std::string& path) { m_strScreenshot = path; }
  SDL_Window* window() const { return m_pWindow; }

 private:
  SDLGLView() = default;
  SDL_Window* m_pWindow = nullptr;
  void* m_pContext = nullptr;
  std::string m_strScreenshot;
};

}  // namespace host
