/*
 * Maps design points to frame pixels and turns host input into engine events. The frame size,
 * design size and policy feed updateDesignResolution, which derives the two scales and the
 * viewport that the conversions in both directions use. Touches live in a map by host id, from
 * begin until end or cancel, and the map owns one reference to each. The handlers update the map
 * first and then dispatch a list holding its own references, so listeners may call back into the
 * view. Keys and text go straight to their dispatchers.
 */
#include "engine/GLView.h"

#include <GLES2/gl2.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/Director.h"
#include "engine/IMEDispatcher.h"
#include "engine/KeypadDispatcher.h"
#include "engine/Log.h"
#include "engine/Touch.h"
#include "engine/TouchDispatcher.h"

namespace engine {

GLView::~GLView() {
  // Touches still down when the view dies are released here without a cancel event.
  for (auto& kv : m_mapTouches) kv.second->release();
}

void GLView::setFrameSize(float width, float height) {
  m_kFrameSize = Size(std::max(width, 0.0f), std::max(height, 0.0f));
  // Without a design size the scales keep their initial 1, so points and pixels are the same and
  // the viewport is the whole frame.
  if (hasDesignResolution())
    updateDesignResolution();
  else
    m_rcViewPort = Rect(0, 0, m_kFrameSize.width, m_kFrameSize.height);
}

void GLView::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
  // Written as a negated comparison so that NaN is refused too. A zero size would later be a
  // divisor.
  if (!(width > 0) || !(height > 0)) {
    log("GLView::setDesignResolutionSize: invalid size %f x %f", width, height);
    return;
  }
  m_kDesignSize = Size(width, height);
  m_ePolicy = policy;
  updateDesignResolution();
}

void GLView::updateDesignResolution() {
  // With no frame area yet the scales fall back to 1, because pixelsToViewPoint and getVisibleSize
  // divide by them.
  if (m_kFrameSize.width <= 0 || m_kFrameSize.height <= 0) {
    m_fScaleX = m_fScaleY = 1.0f;
    m_rcViewPort = Rect();
    return;
  }
  // For a 480 x 320 design on a 960 x 720 frame the axis scales are 2 and 2.25. ExactFit keeps
  // both, NoBorder takes 2.25 and ShowAll takes 2.
  m_fScaleX = m_kFrameSize.width / m_kDesignSize.width;
  m_fScaleY = m_kFrameSize.height / m_kDesignSize.height;
  if (m_ePolicy == ResolutionPolicy::NoBorder)
    m_fScaleX = m_fScaleY = std::max(m_fScaleX, m_fScaleY);
  else if (m_ePolicy == ResolutionPolicy::ShowAll)
    m_fScaleX = m_fScaleY = std::min(m_fScaleX, m_fScaleY);
  float w = m_kDesignSize.width * m_fScaleX;
  float h = m_kDesignSize.height * m_fScaleY;
  // Centres the scaled design. In that example ShowAll gives 960 x 640 at (0, 40), leaving bars,
  // while NoBorder gives 1080 x 720 at (-60, 0): a negative origin means that the design overflows
  // the frame.
  m_rcViewPort = Rect((m_kFrameSize.width - w) / 2, (m_kFrameSize.height - h) / 2, w, h);
}

Size GLView::getVisibleSize() const {
  if (!hasDesignResolution()) return m_kFrameSize;
  // Only NoBorder crops. A 960 x 720 frame at scale 2.25 shows about 426.7 x 320 of a 480 x 320
  // design, and getVisibleOrigin then halves the hidden width to about 26.7.
  if (m_ePolicy == ResolutionPolicy::NoBorder && m_kFrameSize.width > 0 && m_kFrameSize.height > 0)
    return Size(m_kFrameSize.width / m_fScaleX, m_kFrameSize.height / m_fScaleY);
  return m_kDesignSize;
}

Point GLView::getVisibleOrigin() const {
  if (!hasDesignResolution() || m_ePolicy != ResolutionPolicy::NoBorder) return Point();
  Size v = getVisibleSize();
  return Point((m_kDesignSize.width - v.width) / 2, (m_kDesignSize.height - v.height) / 2);
}

Rect GLView::pointsToPixels(float x, float y, float w, float h) const {
  return Rect(x * m_fScaleX + m_rcViewPort.origin.x, y * m_fScaleY + m_rcViewPort.origin.y, w * m_fScaleX,
              h * m_fScaleY);
}

void GLView::setViewPortInPoints(float x, float y, float w, float h) {
  if (!isOpenGLReady()) return;
  Rect r = pointsToPixels(x, y, w, h);
  glViewport(static_cast<GLint>(std::floor(r.origin.x)), static_cast<GLint>(std::floor(r.origin.y)),
             static_cast<GLsizei>(std::ceil(r.size.width)), static_cast<GLsizei>(std::ceil(r.size.height)));
}

void GLView::setScissorInPoints(float x, float y, float w, float h) {
  // Both boxes are recorded before the GL check, so the getters also answer on a view without GL.
  m_rcScissorPoints = Rect(x, y, w, h);
  m_rcScissorPixels = pointsToPixels(x, y, w, h);
  if (!isOpenGLReady()) return;
  const Rect& r = m_rcScissorPixels;
  // Round outwards so a box given in points never clips a pixel it partly covers.
  GLint x0 = static_cast<GLint>(std::floor(r.origin.x));
  GLint y0 = static_cast<GLint>(std::floor(r.origin.y));
  // The far edge is rounded, not the width: a box from 10.5 to 30.5 becomes 10 to 31, 21 pixels
  // wide.
  GLint x1 = static_cast<GLint>(std::ceil(r.origin.x + r.size.width));
  GLint y1 = static_cast<GLint>(std::ceil(r.origin.y + r.size.height));
  // glScissor rejects a negative width or height, so an inverted box becomes an empty one.
  glScissor(x0, y0, std::max(x1 - x0, 0), std::max(y1 - y0, 0));
}

bool GLView::isScissorEnabled() const {
  // The cast is needed because isOpenGLReady is a non-const virtual method.
  if (!const_cast<GLView*>(this)->isOpenGLReady()) return false;
  return glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
}

void GLView::setIMEKeyboardState(bool open) {
  // Stored first, so the host callback and the listeners already read the new state. There is no
  // test for a change: repeating a state notifies them again.
  m_bKeyboardShown = open;
  if (m_fnKeyboard) m_fnKeyboard(open);
  if (open)
    IMEDispatcher::shared()->dispatchKeyboardShown();
  else
    IMEDispatcher::shared()->dispatchKeyboardHidden();
}

// Inverts pointsToPixels. With scale 2 and a viewport at (0, 40), pixel (20, 60) gives point (10,
// 10). A touch on a bar is not clamped: pixel y 20 gives -10.
Point GLView::pixelsToViewPoint(float x, float y) const {
  // The viewport is centred, so its offset from the top equals its offset from the bottom.
  return Point((x - m_rcViewPort.origin.x) / m_fScaleX, (y - m_rcViewPort.origin.y) / m_fScaleY);
}

void GLView::handleTouchesBegin(int num, int ids[], float xs[], float ys[]) {
  if (num <= 0 || !ids || !xs || !ys) return;
  std::vector<Touch*> began;
  for (int i = 0; i < num; ++i) {
    auto it = m_mapTouches.find(ids[i]);
    if (it != m_mapTouches.end()) {
      // The end of the earlier touch was lost: cancel it before the new one begins. One
      // named twice in this same call was never dispatched and is simply replaced.
      Touch* stale = it->second;
      // Removed before the cancel is dispatched, so listeners no longer find it counted as active,
      // and the new touch can take its slot even when the view was full.
      m_mapTouches.erase(it);
      auto pending = std::find(began.begin(), began.end(), stale);
      if (pending != began.end()) {
        began.erase(pending);
        stale->release();
      } else {
        Director::getInstance()->getTouchDispatcher()->touchesCancelled({stale});
      }
      // Drops the map's reference; a touch from this same call has already lost the list's
      // reference above.
      stale->release();
    }
    // A begin beyond the limit is dropped, and its later moves and end are ignored because the id
    // is not in the map.
    if (static_cast<int>(m_mapTouches.size()) >= kMaxTouches) continue;
    Touch* t = new Touch();
    Point p = pixelsToViewPoint(xs[i], ys[i]);
    t->setTouchInfo(ids[i], p.x, p.y);
    m_mapTouches[ids[i]] = t;
    // The map keeps the reference from creation and the list takes this one, which keeps the touch
    // alive if a listener ends it during dispatch.
    t->retain();
    began.push_back(t);
  }
  if (!began.empty()) Director::getInstance()->getTouchDispatcher()->touchesBegan(began);
  for (Touch* t : began) t->release();
}

void GLView::handleTouchesOfPhase(TouchPhase phase, int num, int ids[], float xs[], float ys[]) {
  if (num <= 0 || !ids || !xs || !ys) return;
  std::vector<Touch*> touches;
  for (int i = 0; i < num; ++i) {
    auto it = m_mapTouches.find(ids[i]);
    if (it == m_mapTouches.end()) continue;
    Touch* t = it->second;
    Point p = pixelsToViewPoint(xs[i], ys[i]);
    // Updated before the phase is looked at, so an end or cancel also carries its last position.
    t->setTouchInfo(ids[i], p.x, p.y);
    if (phase != TouchPhase::Moved) {
      // Because of this, an id repeated in one end call is dispatched once; repeated in a move
      // call, the same touch is listed twice, both times with the last position.
      m_mapTouches.erase(it);  // the reference moves to the list
    } else {
      t->retain();
    }
    touches.push_back(t);
  }
  if (touches.empty()) return;
  TouchDispatcher* td = Director::getInstance()->getTouchDispatcher();
  if (phase == TouchPhase::Moved)
    td->touchesMoved(touches);
  else if (phase == TouchPhase::Ended)
    td->touchesEnded(touches);
  else
    td->touchesCancelled(touches);
  for (Touch* t : touches) t->release();
}

void GLView::handleTouchesMove(int num, int ids[], float xs[], float ys[]) {
  handleTouchesOfPhase(TouchPhase::Moved, num, ids, xs, ys);
}

void GLView::handleTouchesEnd(int num, int ids[], float xs[], float ys[]) {
  handleTouchesOfPhase(TouchPhase::Ended, num, ids, xs, ys);
}

void GLView::handleTouchesCancel(int num, int ids[], float xs[], float ys[]) {
  handleTouchesOfPhase(TouchPhase::Cancelled, num, ids, xs, ys);
}

bool GLView::handleKeyBack() { return Director::getInstance()->getKeypadDispatcher()->dispatchKeypad(kKeypadBack); }

bool GLView::handleKeyMenu() { return Director::getInstance()->getKeypadDispatcher()->dispatchKeypad(kKeypadMenu); }

void GLView::handleInsertText(const char* text, int len) { IMEDispatcher::shared()->dispatchInsertText(text, len); }

void GLView::handleDeleteBackward() { IMEDispatcher::shared()->dispatchDeleteBackward(); }

}  // namespace engine
