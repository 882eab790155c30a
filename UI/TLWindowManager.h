#pragma once
// The full-screen layer through which every touch reaches the window trees. It owns the
// module windows (the roots, bottom to top), marks some modal, may hand every touch to one
// system window, and turns touch callbacks into window phases. Its per-frame update keeps the
// window system's world time and drives the time lines, the network dispatcher, drag starts
// and long presses.
//
// The records that name a window without owning it (down module window, long-press window,
// system window, modal list, drag source) are cleared by forgetWindow when that window goes.
#include <list>
#include <map>
#include <string>

#include "engine/Geometry.h"
#include "engine/Layer.h"

class TLDropDragHelper;
class TLWindow;

class TLWindowManager : public engine::Layer {
 public:
  static constexpr float kDoubleClickTime = 0.3f;
  static constexpr float kDragHoldTime = 0.3f;
  static constexpr float kLongPressTime = 1.5f;
  static constexpr int kLongPressSlop = 40;
  static constexpr int kTouchPriority = 1;

  // The shared manager, created (autoreleased) on the first call; the scene that holds it
  // keeps it alive. Null when initialisation fails.
  static TLWindowManager* SharedTLWindowManager();
  // The live manager, if any, without creating one.
  static TLWindowManager* current() { return ms_pInstance; }

  TLWindowManager();
  ~TLWindowManager() override;
  bool init() override;

  engine::Point GetCenterPoint() const;
  void ReleaseAllWindow();
  bool AddModuleWindow(TLWindow* window, bool unused = false);
  void HideAllModuleWindow();
  void DestroyAllModuleWindow();
  void RemoveModuleWindow(TLWindow* window);
  TLWindow* FindModuleWindow(const char* name);
  TLWindow* FindModuleWindow(const engine::Point& point);
  float getLastPointX() const { return m_ptLastPoint.x; }
  float getLastPointY() const { return m_ptLastPoint.y; }
  engine::Point getLastPoint() const { return m_ptLastPoint; }
  void MoveToTop(TLWindow* window);
  void MoveToBottom(TLWindow* window);
  void StopEventBubble() { m_bEventBubble = false; }
  void SetIsPressScene(bool press) { m_bPressScene = press; }
  bool GetIsPressScene() const { return m_bPressScene; }
  void ShowUI(bool show) { setVisible(show); }
  void SetModalWindow(TLWindow* window, bool modal);
  void SetSystemWindow(TLWindow* window);
  TLWindow* GetSystemWindow() const { return m_pSystemWindow; }
  void SetIsLockScreen(bool lock) { m_bLockScreen = lock; }
  bool GetIsLockScreen() const { return m_bLockScreen; }

  float getWorldTime() const { return m_fWorldTime; }
  bool GetEventBubble() const { return m_bEventBubble; }
  bool OnButtonDown(const engine::Point& point);
  bool OnDblClk(const engine::Point& point);
  bool OnMove(const engine::Point& point);
  bool OnButtonUp(const engine::Point& point);
  TLWindow* GetTopModalWindow() const;
  bool IsModuleWindow(TLWindow* window) const;
  bool IsModalWindow(TLWindow* window) const;
  TLWindow* FindReceiveDropDragWindow(const engine::Point& point);
  int DoDropDrag(TLWindow* window);
  void EndDropDrag();
  void CancelDropDrag();
  void ShowWindow(TLWindow* window);
  void PointTransform(engine::Point& point) const;
  void PrintShowWindowList() const;

  TLDropDragHelper* GetDropDragHelper() const { return m_pDropDragHelper; }
  TLWindow* GetDownModuleWindow() const { return m_pDownModuleWindow; }
  TLWindow* GetLongPressWindow() const { return m_pLongPressWindow; }
  void SetLongPressWindow(TLWindow* window) { m_pLongPressWindow = window; }
  bool IsLongPressArmed() const { return m_bLongPressArmed; }
  float GetLastTouchTime() const { return m_fLastTouchTime; }
  const std::list<TLWindow*>& GetModuleWindowList() const { return m_listModuleWindow; }
  const std::list<TLWindow*>& GetModalWindowList() const { return m_listModalWindow; }
  // Drops every unowned record of window (called as the window is destroyed).
  void forgetWindow(TLWindow* window);

  // Engine callbacks.
  bool touchBegan(engine::Touch* touch) override;
  void touchMoved(engine::Touch* touch) override;
  void touchEnded(engine::Touch* touch) override;
  void touchCancelled(engine::Touch* touch) override;
  void update(float dt) override;
  void keyBackClicked() override;
  void keyMenuClicked() override;

 private:
  void finishDropDrag(const engine::Point& point);
  engine::Point touchPoint(engine::Touch* touch) const;

  float m_fWorldTime = 0;
  float m_fLastTouchTime = 0;
  engine::Point m_ptLastPoint;
  std::map<std::string, TLWindow*> m_mapModuleWindow;
  std::list<TLWindow*> m_listModuleWindow;
  TLDropDragHelper* m_pDropDragHelper;
  TLWindow* m_pDownModuleWindow = nullptr;
  bool m_bEventBubble = true;
  bool m_bPressScene = false;
  bool m_bLongPressArmed = false;
  engine::Point m_ptLongPressStart;
  float m_fLongPressStartTime = 0;
  TLWindow* m_pLongPressWindow = nullptr;
  bool m_bLockScreen = false;
  std::list<TLWindow*> m_listModalWindow;
  TLWindow* m_pSystemWindow = nullptr;
  int m_nTouchesDown = 0;  // taken touches not yet ended or cancelled

  static TLWindowManager* ms_pInstance;
};
