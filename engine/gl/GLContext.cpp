/*
 * Creates an OpenGL ES 2 context without a window and draws into an offscreen texture.
 * createHeadless() opens the shared display, makes the context current and attaches the
 * framebuffer. GL calls act on the context current on the calling thread, so makeCurrent() has to
 * come first when another one was in use. readPixels() reads whichever framebuffer is bound, while
 * saveScreenshot() binds the context's own first. Textures are bound directly here, past
 * GLStateCache, which is why that cache gets invalidated.
 */
#include "engine/gl/GLContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/Log.h"
#include "engine/gl/GLStateCache.h"
#include "engine/gl/Image.h"

namespace engine {

namespace {

// One EGL display for the process; contexts come and go on it.
EGLDisplay headlessDisplay() {
  // The setup runs once, and a failure is final: display keeps EGL_NO_DISPLAY and later calls
  // return it without a retry.
  static EGLDisplay display = EGL_NO_DISPLAY;
  static std::once_flag once;
  std::call_once(once, [] {
    // Headless runs must not depend on whatever GPU the machine has.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
      log("GLContext: eglGetPlatformDisplayEXT missing");
      return;
    }
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d == EGL_NO_DISPLAY || !eglInitialize(d, &major, &minor)) {
      log("GLContext: no surfaceless EGL display (0x%x)", eglGetError());
      return;
    }
    display = d;
  });
  return display;
}

}  // namespace

GLContext* GLContext::createHeadless(int w, int h) {
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) {
    log("GLContext: bad framebuffer size %d x %d", w, h);
    return nullptr;
  }
  EGLDisplay display = headlessDisplay();
  if (display == EGL_NO_DISPLAY) return nullptr;
  eglBindAPI(EGL_OPENGL_ES_API);
  // The default surface type asks for window support, which a surfaceless display may not offer; 0
  // drops that condition.
  const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  // A null config works only where EGL allows contexts without one; elsewhere eglCreateContext
  // fails and that is logged below.
  if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) config = nullptr;
  const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT) {
    log("GLContext: eglCreateContext failed (0x%x)", eglGetError());
    return nullptr;
  }
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    log("GLContext: surfaceless eglMakeCurrent failed (0x%x)", eglGetError());
    eglDestroyContext(display, context);
    return nullptr;
  }
  GLContext* ctx = new GLContext();
  // Set before the framebuffer is tried, so that deleting ctx on failure also destroys the
  // context.
  ctx->m_pDisplay = display;
  ctx->m_pContext = context;
  if (!ctx->createFramebuffer(w, h)) {
    delete ctx;
    return nullptr;
  }
  // A new context starts with GL's defaults; forget what the cache believed.
  GLStateCache::getInstance()->invalidate();
  return ctx;
}

GLContext::~GLContext() {
  if (m_pContext) {
    // Deletions act on the current context, so this one is made current first. Afterwards none is
    // current on this thread, and another context needs makeCurrent() before use.
    makeCurrent();
    destroyFramebuffer();
    EGLDisplay d = static_cast<EGLDisplay>(m_pDisplay);
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(d, static_cast<EGLContext>(m_pContext));
    GLStateCache::getInstance()->invalidate();
  }
}

bool GLContext::makeCurrent() {
  if (!m_pContext) return false;
  if (!eglMakeCurrent(static_cast<EGLDisplay>(m_pDisplay), EGL_NO_SURFACE, EGL_NO_SURFACE,
                      static_cast<EGLContext>(m_pContext)))
    return false;
  bindDefaultFramebuffer();
  return true;
}

// Without a surface, framebuffer 0 has no storage to draw to, so the context's own framebuffer
// takes its place.
void GLContext::bindDefaultFramebuffer() { glBindFramebuffer(GL_FRAMEBUFFER, m_uFramebuffer); }

namespace {

bool hasExtension(const char* name) {
  const char* all = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (!all) return false;
  const size_t n = std::strlen(name);
  // Only whole names count: a hit must start the list or follow a space, and end at a space or the
  // terminator, so a longer name that begins with this one does not match.
  for (const char* p = std::strstr(all, name); p; p = std::strstr(p + n, name))
    if ((p == all || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  return false;
}

}  // namespace

bool GLContext::createFramebuffer(int w, int h) {
  // The frame is stored the way the software renderer keeps a window's back buffer: BGRA
  // bytes and no depth or stencil buffer (nothing draws with them; clipping is by scissor).
  // Its per-frame clear then touches the colour alone, and reading it back as RGBA gives the
  // same bytes as an RGBA frame would. Without the BGRA extension the frame is RGBA.
  const bool bgra = hasExtension("GL_EXT_texture_format_BGRA8888");
  // With BGRA support a refused BGRA frame is followed by an RGBA try. Without it both items are
  // RGBA, and the first failure already returns false.
  for (GLenum format : {GLenum(bgra ? GL_BGRA_EXT : GL_RGBA), GLenum(GL_RGBA)}) {
    glGenTextures(1, &m_uColorTexture);
    glBindTexture(GL_TEXTURE_2D, m_uColorTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // OpenGL ES 2 wants the same value for internal format and format; the null pointer reserves
    // storage without filling it.
    glTexImage2D(GL_TEXTURE_2D, 0, format, w, h, 0, format, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &m_uFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_uFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_uColorTexture, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) break;
    destroyFramebuffer();
    if (format == GL_RGBA) {
      log("GLContext: offscreen framebuffer incomplete (0x%x)", status);
      return false;
    }
  }
  m_nWidth = w;
  m_nHeight = h;
  glViewport(0, 0, w, h);
  // The new texture's contents are undefined until this clear to opaque black.
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  return true;
}

void GLContext::destroyFramebuffer() {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (m_uFramebuffer) glDeleteFramebuffers(1, &m_uFramebuffer);
  if (m_uColorTexture) glDeleteTextures(1, &m_uColorTexture);
  m_uFramebuffer = m_uColorTexture = 0;
  GLStateCache::getInstance()->invalidate();
}

bool GLContext::resize(int w, int h) {
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return false;
  // An unchanged size keeps the picture; any other replaces the framebuffer and starts from black.
  if (w == m_nWidth && h == m_nHeight) return true;
  makeCurrent();
  destroyFramebuffer();
  return createFramebuffer(w, h);
}

std::vector<uint8_t> GLContext::readPixels(int x, int y, int w, int h) {
  std::vector<uint8_t> out;
  if (w <= 0 || h <= 0) return out;
  out.resize(static_cast<size_t>(w) * h * 4);
  glFinish();
  // An alignment of 8 left by other code would pad a 3-pixel row from 12 to 16 bytes and write
  // past the buffer.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
  return out;
}

uint32_t GLContext::pixelAt(int x, int y) {
  std::vector<uint8_t> p = readPixels(x, y, 1, 1);
  // Packed as 0xRRGGBBAA, so opaque red gives 0xFF0000FF; y counts from the bottom row.
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool GLContext::saveScreenshot(const std::string& path) {
  bindDefaultFramebuffer();
  return saveFramebufferPNG(path, m_nWidth, m_nHeight);
}

std::string GLContext::rendererName() {
  const GLubyte* s = glGetString(GL_RENDERER);
  return s ? reinterpret_cast<const char*>(s) : "";
}

bool saveFramebufferPNG(const std::string& path, int w, int h) {
  if (w <= 0 || h <= 0) return false;
  std::vector<uint8_t> rows(static_cast<size_t>(w) * h * 4);
  glFinish();
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  // GL gives the bottom row first; images are stored top row first.
  std::vector<uint8_t> flipped(rows.size());
  const size_t stride = static_cast<size_t>(w) * 4;
  // With h = 3, row 0 goes to 2, row 1 stays and row 2 goes to 0.
  for (int r = 0; r < h; ++r)
    std::copy(rows.begin() + r * stride, rows.begin() + (r + 1) * stride, flipped.begin() + (h - 1 - r) * stride);
  return Image::writePNG(path, flipped.data(), w, h);
}

}  // namespace engine
