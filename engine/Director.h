#pragma once
// The director owns the running scene, the scheduler with the action manager, the input
// dispatchers and the view, and runs one frame per mainLoop call.
#include "engine/Geometry.h"

namespace engine {

class ActionManager;
class GLView;
class IMEDispatcher;
class KeypadDispatcher;
class Scene;
class Scheduler;
class TouchDispatcher;

class Director {
 public:
  static Director* getInstance();
  static Director* sharedDirector() { return getInstance(); }

  // Without a running scene the scene enters at once; otherwise this replaces it.
  void runWithScene(Scene* scene);
  // The switch happens in the next frame, after the scheduler and before drawing: the old
  // scene exits, is cleaned up and released; the new one enters.
  void replaceScene(Scene* scene);
  Scene* getRunningScene() const { return m_pRunningScene; }
  Scene* getNextScene() const { return m_pNextScene; }

  // One frame of dt seconds: the scheduler (unless paused), a pending scene switch, drawScene
  // when a view is set, then the autorelease pool. With the animation stopped only the pool
  // is drained.
  void mainLoop(float dt);
  // Viewport, clear, orthographic projection of the window size, visit, swap. Does nothing
  // without a view whose GL is ready.
  void drawScene();

  void pause();
  void resume();
  bool isPaused() const { return m_bPaused; }
  void startAnimation();
  void stopAnimation();
  bool isAnimating() const { return m_bAnimating; }
  void setAnimationInterval(double seconds) { m_dAnimationInterval = seconds; }
  double getAnimationInterval() const { return m_dAnimationInterval; }

  void setOpenGLView(GLView* view);  // retained
  GLView* getOpenGLView() const { return m_pView; }

  Scheduler* getScheduler() const { return m_pScheduler; }
  ActionManager* getActionManager() const { return m_pActionManager; }
  TouchDispatcher* getTouchDispatcher() const { return m_pTouchDispatcher; }
  KeypadDispatcher* getKeypadDispatcher() const { return m_pKeypadDispatcher; }
  IMEDispatcher* getIMEDispatcher() const;

  // The design size when the view has one, else the view's frame size; zero without a view.
  Size getWinSize() const;
  Size getWinSizeInPixels() const;
  Size getVisibleSize() const;
  Point getVisibleOrigin() const;
  // Design points (y down, as the host reports touches) to GL points (y up) and back.
  Point convertToGL(const Point& viewPoint) const;
  Point convertToUI(const Point& glPoint) const;
  void setContentScaleFactor(float scale);
  float getContentScaleFactor() const { return m_fContentScaleFactor; }

  unsigned int getTotalFrames() const { return m_uTotalFrames; }
  float getDeltaTime() const { return m_fDeltaTime; }
  void setClearColor(const Color4F& color) { m_tClearColor = color; }
  const Color4F& getClearColor() const { return m_tClearColor; }

  // Removes the running and the pending scene, every non-system scheduled callback, every
  // action and every input delegate; resumes and restarts the animation. The view stays.
  void reset();
  void end() { reset(); }

 private:
  Director();
  void setNextScene();

  Scene* m_pRunningScene = nullptr;
  Scene* m_pNextScene = nullptr;
  GLView* m_pView = nullptr;
  Scheduler* m_pScheduler;
  ActionManager* m_pActionManager;
  TouchDispatcher* m_pTouchDispatcher;
  KeypadDispatcher* m_pKeypadDispatcher;
  bool m_bPaused = false;
  bool m_bAnimating = true;
  double m_dAnimationInterval = 1.0 / 60;
  float m_fContentScaleFactor = 1.0f;
  float m_fDeltaTime = 0;
  unsigned int m_uTotalFrames = 0;
  Color4F m_tClearColor = Color4F(0, 0, 0, 1);
};

}  // namespace engine
