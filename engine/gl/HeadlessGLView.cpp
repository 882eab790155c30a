/*
 * Ties an offscreen GLContext, which the view owns and deletes, to the GLView interface.
 * Presenting a frame flushes GL and closes the frame in the state cache, as there is no window to
 * swap.
 */
#include "engine/gl/HeadlessGLView.h"

#include <GLES2/gl2.h>

#include "engine/gl/GLContext.h"
#include "engine/gl/GLStateCache.h"

namespace engine {

HeadlessGLView* HeadlessGLView::create(int w, int h) {
  GLContext* ctx = GLContext::createHeadless(w, h);
  if (!ctx) return nullptr;
  HeadlessGLView* v = new HeadlessGLView();
  v->m_pContext = ctx;
  // Calls the base version because the framebuffer already has this size; the override would
  // resize it again.
  v->GLView::setFrameSize(float(w), float(h));
  v->autorelease();
  return v;
}

HeadlessGLView::~HeadlessGLView() { delete m_pContext; }

void HeadlessGLView::setFrameSize(float width, float height) {
  // When the resize fails, the recorded size keeps its old value.
  if (m_pContext && !m_pContext->resize(int(width), int(height))) return;
  GLView::setFrameSize(width, height);
}

void HeadlessGLView::swapBuffers() {
  glFlush();
  GLStateCache::getInstance()->endFrame();
  ++m_uSwaps;
}

bool HeadlessGLView::makeCurrent() { return m_pContext && m_pContext->makeCurrent(); }

void HeadlessGLView::end() {}

// Only the context is replaced here; GLResources::contextRecreated() is a separate call. On
// failure m_pContext is null and isOpenGLReady() returns false.
bool HeadlessGLView::recreateContext() {
  const int w = int(m_kFrameSize.width), h = int(m_kFrameSize.height);
  delete m_pContext;  // every texture, program and buffer of the engine goes with it
  m_pContext = GLContext::createHeadless(w, h);
  return m_pContext != nullptr;
}

bool HeadlessGLView::saveScreenshot(const std::string& path) { return m_pContext && m_pContext->saveScreenshot(path); }

}  // namespace engine
