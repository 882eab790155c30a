#pragma once
// The drawing surface as the engine sees it: its frame size in pixels, the design resolution
// that maps design points onto it, the viewport and the scissor box, the soft keyboard state
// and the host's input entry points. Window and headless backends derive from it.
#include <functional>
#include <unordered_map>

#include "engine/Geometry.h"
#include "engine/Object.h"

namespace engine {

class Touch;

enum class ResolutionPolicy {
  ExactFit,  // each axis stretched to fill the frame
  NoBorder,  // one scale, fills the frame, the overflow cropped (centred)
  ShowAll,   // one scale, all of the design visible, bars at the sides (centred)
};

class GLView : public Object {
 public:
  static constexpr int kMaxTouches = 10;

  GLView() = default;
  ~GLView() override;

  virtual void setFrameSize(float width, float height);
  const Size& getFrameSize() const { return m_kFrameSize; }
  // A non-positive design size is refused (logged) and leaves the view as it was.
  virtual void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
  const Size& getDesignResolutionSize() const { return m_kDesignSize; }
  bool hasDesignResolution() const { return m_kDesignSize.width > 0 && m_kDesignSize.height > 0; }
  ResolutionPolicy getResolutionPolicy() const { return m_ePolicy; }
  // The part of the design area on screen: its size in design points and its origin
  // (bottom-left) within the design area.
  Size getVisibleSize() const;
  Point getVisibleOrigin() const;
  const Rect& getViewPortRect() const { return m_rcViewPort; }  // frame pixels
  float getScaleX() const { return m_fScaleX; }
  float getScaleY() const { return m_fScaleY; }

  // Design points to frame pixels, viewport offset included.
  Rect pointsToPixels(float x, float y, float w, float h) const;
  // Sets the GL viewport (when GL is ready) to the rectangle given in design points.
  virtual void setViewPortInPoints(float x, float y, float w, float h);
  // Sets the scissor box (when GL is ready) to the rectangle given in design points.
  virtual void setScissorInPoints(float x, float y, float w, float h);
  // The scissor box last set, in design points and in frame pixels.
  const Rect& getScissorRect() const { return m_rcScissorPoints; }
  const Rect& getScissorRectInPixels() const { return m_rcScissorPixels; }
  // The GL scissor test state (false when GL is not ready).
  bool isScissorEnabled() const;

  // Records the state and tells the host (which shows or hides its keyboard).
  virtual void setIMEKeyboardState(bool open);
  void setKeyboardStateCallback(std::function<void(bool)> callback) { m_fnKeyboard = std::move(callback); }
  bool isKeyboardShown() const { return m_bKeyboardShown; }

  // Backends.
  virtual void swapBuffers() {}
  virtual bool isOpenGLReady() { return false; }
  virtual bool makeCurrent() { return false; }
  virtual void end() {}
  // Drops the GL context, with every GL object in it, and makes a new, empty one current, as a
  // phone does to an application in the background; false when the backend cannot. The host
  // then tells the engine (GLResources::contextRecreated) to rebuild what it drew with.
  virtual bool recreateContext() { return false; }

  // Host input. Touch positions are frame pixels with y down from the top of the frame.
  // A begin for an id that is already down cancels the stale touch first; moves and ends of
  // unknown ids are ignored; at most kMaxTouches are down at once.
  void handleTouchesBegin(int num, int ids[], float xs[], float ys[]);
  void handleTouchesMove(int num, int ids[], float xs[], float ys[]);
  void handleTouchesEnd(int num, int ids[], float xs[], float ys[]);
  void handleTouchesCancel(int num, int ids[], float xs[], float ys[]);
  bool handleKeyBack();
  bool handleKeyMenu();
  void handleInsertText(const char* text, int len);
  void handleDeleteBackward();
  int getActiveTouchCount() const { return static_cast<int>(m_mapTouches.size()); }
  // Frame pixels (y down) to design points (y down).
  Point pixelsToViewPoint(float x, float y) const;

 protected:
  void updateDesignResolution();
  enum class TouchPhase { Moved, Ended, Cancelled };
  void handleTouchesOfPhase(TouchPhase phase, int num, int ids[], float xs[], float ys[]);

  Size m_kFrameSize;
  Size m_kDesignSize;
  ResolutionPolicy m_ePolicy = ResolutionPolicy::ShowAll;
  Rect m_rcViewPort;
  float m_fScaleX = 1.0f, m_fScaleY = 1.0f;
  Rect m_rcScissorPoints;
  Rect m_rcScissorPixels;
  bool m_bKeyboardShown = false;
  std::function<void(bool)> m_fnKeyboard;
  std::unordered_map<int, Touch*> m_mapTouches;
};

}  // namespace engine
