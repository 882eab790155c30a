#pragma once
// An OpenGL ES 2 context. Headless contexts are surfaceless EGL on Mesa's software renderer
// and draw into an offscreen framebuffer that stands in for the window.
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class GLContext {
 public:
  // A current context with a w x h 8-bit colour framebuffer (BGRA where GL has it, read
  // back as RGBA; no depth or stencil buffer) bound as the default target; nullptr when EGL
  // or GL cannot be set up.
  static GLContext* createHeadless(int w, int h);
  ~GLContext();
  GLContext(const GLContext&) = delete;
  GLContext& operator=(const GLContext&) = delete;

  bool makeCurrent();
  // Binds the offscreen framebuffer (other code may bind its own targets meanwhile).
  void bindDefaultFramebuffer();
  // Resizes the offscreen framebuffer; its content is undefined afterwards.
  bool resize(int w, int h);
  int getWidth() const { return m_nWidth; }
  int getHeight() const { return m_nHeight; }

  // RGBA8 pixels of a rectangle of the framebuffer, rows bottom-up as GL returns them.
  std::vector<uint8_t> readPixels(int x, int y, int w, int h);
  // One pixel (GL coordinates: y grows upwards from the bottom row).
  uint32_t pixelAt(int x, int y);  // 0xRRGGBBAA
  // The whole framebuffer as a PNG file, top row first.
  bool saveScreenshot(const std::string& path);

  static std::string rendererName();

 private:
  GLContext() = default;
  bool createFramebuffer(int w, int h);
  void destroyFramebuffer();

  void* m_pDisplay = nullptr;
  void* m_pContext = nullptr;
  unsigned int m_uFramebuffer = 0;
  unsigned int m_uColorTexture = 0;
  int m_nWidth = 0;
  int m_nHeight = 0;
};

// Reads the currently bound framebuffer and writes it as a PNG, top row first.
bool saveFramebufferPNG(const std::string& path, int w, int h);

}  // namespace engine
