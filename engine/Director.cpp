/*
 * Drives the application frame by frame and keeps one running and one pending scene. While a scene
 * runs, replaceScene only records the change; mainLoop carries it out through setNextScene, so a
 * scheduled callback that asks for a new scene still finishes with the old one in place. Both
 * scene pointers hold a reference, and the pending one becomes the running one at the switch. The
 * projection and the point conversions all rest on getWinSize, so drawing and converted touches
 * share one coordinate space.
 */
#include "engine/Director.h"

#include <GLES2/gl2.h>

#include "engine/ActionManager.h"
#include "engine/FrameMemory.h"
#include "engine/GLView.h"
#include "engine/IMEDispatcher.h"
#include "engine/KeypadDispatcher.h"
#include "engine/MatrixStack.h"
#include "engine/Node.h"
#include "engine/Object.h"
#include "engine/Scheduler.h"
#include "engine/TouchDispatcher.h"
#include "engine/gl/Texture2D.h"

namespace engine {

Director* Director::getInstance() {
  static Director* director = new Director();  // lives for the process
  return director;
}

Director::Director()
    : m_pScheduler(new Scheduler()),
      m_pActionManager(new ActionManager()),
      m_pTouchDispatcher(new TouchDispatcher()),
      m_pKeypadDispatcher(new KeypadDispatcher()) {
  // The scheduler drives the action manager at system priority, so the unscheduleAll(false) in
  // reset leaves this registration in place. The lambda keeps a plain pointer, and the director
  // deletes neither object.
  ActionManager* am = m_pActionManager;
  m_pScheduler->scheduleUpdate(am, Scheduler::kPrioritySystem, [am](float dt) { am->update(dt); });
}

IMEDispatcher* Director::getIMEDispatcher() const { return IMEDispatcher::shared(); }

void Director::runWithScene(Scene* scene) {
  if (!scene) return;
  if (m_pRunningScene) {
    replaceScene(scene);
    return;
  }
  scene->retain();
  // Set before the callbacks, so a scene that calls runWithScene or replaceScene from onEnter
  // takes the pending path instead of entering a second scene inside the first.
  m_pRunningScene = scene;
  scene->onEnter();
  scene->onEnterTransitionDidFinish();
}

void Director::replaceScene(Scene* scene) {
  if (!scene) return;
  if (!m_pRunningScene) {
    runWithScene(scene);
    return;
  }
  // Asking again for the scene already pending takes no second reference.
  if (scene == m_pNextScene) return;
  scene->retain();
  // A different request made before the switch displaces the earlier one, so the last request of a
  // frame wins.
  safeRelease(m_pNextScene);
  m_pNextScene = scene;
}

void Director::setNextScene() {
  Scene* next = m_pNextScene;
  // Cleared before any scene callback runs: a replaceScene made from onExit or onEnter is then
  // queued for the following frame instead of being overwritten here.
  m_pNextScene = nullptr;
  Scene* old = m_pRunningScene;
  m_pRunningScene = next;
  if (old && old != next) {
    old->onExitTransitionDidStart();
    old->onExit();
    old->cleanup();
  }
  if (old != next) {
    next->onEnter();
    next->onEnterTransitionDidFinish();
  }
  // If the running scene was queued to replace itself, no callbacks ran and this drops the extra
  // reference that replaceScene took.
  if (old) old->release();  // the pending reference of next becomes the running one
}

void Director::mainLoop(float dt) {
  if (m_bAnimating) {
    m_fDeltaTime = dt > 0 ? dt : 0;  // a clock going backwards (or NaN) counts as no time
    if (!m_bPaused) m_pScheduler->update(m_fDeltaTime);
    if (m_pNextScene) setNextScene();
    if (m_pView) drawScene();
    // Paused frames and frames without a view count too; only a stopped animation holds the number
    // still.
    ++m_uTotalFrames;
  }
  AutoreleasePool::current()->drain();
}

void Director::drawScene() {
  if (!m_pView || !m_pView->isOpenGLReady()) return;
  const Rect& vp = m_pView->getViewPortRect();
  glViewport(static_cast<GLint>(vp.origin.x), static_cast<GLint>(vp.origin.y),
             static_cast<GLsizei>(vp.size.width), static_cast<GLsizei>(vp.size.height));
  glClearColor(m_tClearColor.r, m_tClearColor.g, m_tClearColor.b, m_tClearColor.a);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  Size win = getWinSize();
  MatrixStack* ms = MatrixStack::current();
  ms->reset();
  ms->setProjectionOrtho(0, win.width, 0, win.height, -1024, 1024);
  if (m_pRunningScene) m_pRunningScene->visit();
  m_pView->swapBuffers();
}

void Director::pause() { m_bPaused = true; }

void Director::resume() {
  m_bPaused = false;
  m_fDeltaTime = 0;
}

void Director::startAnimation() { m_bAnimating = true; }

void Director::stopAnimation() { m_bAnimating = false; }

void Director::setOpenGLView(GLView* view) {
  if (view == m_pView) return;
  safeRetain(view);
  safeRelease(m_pView);
  m_pView = view;
  if (view) keepFrameMemory();
  // The device's texture limits are read once, at start, from the view's context.
  if (view && view->isOpenGLReady()) Texture2D::canRepeatNonPowerOfTwo();
}

Size Director::getWinSize() const {
  if (!m_pView) return Size();
  return m_pView->hasDesignResolution() ? m_pView->getDesignResolutionSize() : m_pView->getFrameSize();
}

Size Director::getWinSizeInPixels() const { return getWinSize() * m_fContentScaleFactor; }

Size Director::getVisibleSize() const { return m_pView ? m_pView->getVisibleSize() : Size(); }

Point Director::getVisibleOrigin() const { return m_pView ? m_pView->getVisibleOrigin() : Point(); }

Point Director::convertToGL(const Point& viewPoint) const {
  // With a window height of 320, a y of 20 becomes 300; the same subtraction in convertToUI turns
  // 300 back into 20.
  return Point(viewPoint.x, getWinSize().height - viewPoint.y);
}

Point Director::convertToUI(const Point& glPoint) const {
  return Point(glPoint.x, getWinSize().height - glPoint.y);
}

void Director::setContentScaleFactor(float scale) {
  // Zero, negative and NaN factors fail this test and leave the previous one in force.
  if (scale > 0) m_fContentScaleFactor = scale;
}

void Director::reset() {
  if (m_pNextScene) safeRelease(m_pNextScene);
  if (Scene* old = m_pRunningScene) {
    // Cleared first, so getRunningScene returns null while the old scene exits.
    m_pRunningScene = nullptr;
    old->onExitTransitionDidStart();
    old->onExit();
    old->cleanup();
    old->release();
  }
  // Comes after the scene's exit callbacks, so non-system callbacks they schedule are removed as
  // well.
  m_pScheduler->unscheduleAll(false);
  m_pActionManager->removeAllActions();
  m_pTouchDispatcher->removeAllDelegates();
  m_pKeypadDispatcher->removeAllDelegates();
  m_bPaused = false;
  m_bAnimating = true;
  m_fDeltaTime = 0;
  m_uTotalFrames = 0;
  AutoreleasePool::current()->drain();
}

}  // namespace engine
