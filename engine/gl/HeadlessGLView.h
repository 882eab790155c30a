#pragma once
// A view without a window: a headless context whose offscreen framebuffer is the frame.
#include <string>

#include "engine/GLView.h"

namespace engine {

class GLContext;

class HeadlessGLView : public GLView {
 public:
  // A w x h pixel frame, or nullptr when no headless context can be made. Autoreleased.
  static HeadlessGLView* create(int w, int h);
  ~HeadlessGLView() override;

  void setFrameSize(float width, float height) override;  // resizes the framebuffer
  void swapBuffers() override;  // finishes the frame's drawing
  bool isOpenGLReady() override { return m_pContext != nullptr; }
  bool makeCurrent() override;
  void end() override;
  bool recreateContext() override;

  GLContext* getContext() const { return m_pContext; }
  bool saveScreenshot(const std::string& path);
  unsigned int getSwapCount() const { return m_uSwaps; }

 private:
  HeadlessGLView() = default;
  GLContext* m_pContext = nullptr;
  unsigned int m_uSwaps = 0;
};

}  // namespace engine
