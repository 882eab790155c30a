/*
 * Turns the engine's touch callbacks into window phases and picks the window tree that gets each
 * one. A touch goes to the system window if one is set, otherwise to the topmost modal window,
 * otherwise to the module window that the list, searched from its back, finds under the point. A
 * down records that module window, and later moves and the matching up are routed by the record.
 * Between touches, update advances the clock that the double-click, drag-hold and long-press tests
 * share. Handlers may close windows or replace records, so code that calls into a window holds a
 * reference to it and rereads shared state afterwards.
 */
#include "UI/TLWindowManager.h"

#include <cmath>
#include <vector>

#include "Common/TLTimeLineManager.h"
#include "UI/TLDropDragHelper.h"
#include "UI/TLMaskLayer.h"
#include "UI/TLWindow.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Touch.h"
#include "engine/script/LuaEngine.h"
#include "net/CNetReceiver.h"

using engine::Point;

TLWindowManager* TLWindowManager::ms_pInstance = nullptr;

namespace {

// Keeps an object alive across calls into scripts that may drop the last reference.
class Hold {
 public:
  // Null is accepted and ignored by both ends. Copying is disabled because a copy would release a
  // reference it had never retained.
  explicit Hold(engine::Object* o) : m_p(o) { if (m_p) m_p->retain(); }
  ~Hold() { if (m_p) m_p->release(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  engine::Object* m_p;
};

// The fraction is dropped before comparing, so a distance of 40.9 counts as 40 and stays within
// the slop, while 41 or -41 exceeds it.
bool exceedsSlop(float d) { return std::fabs(std::trunc(d)) > TLWindowManager::kLongPressSlop; }

}  // namespace

// The constructor fills ms_pInstance, so later calls return the same object. If init fails, the
// destructor clears it again and the next call makes a fresh attempt. The caller must retain the
// result, since only the autorelease pool holds it at first.
TLWindowManager* TLWindowManager::SharedTLWindowManager() {
  if (ms_pInstance) return ms_pInstance;
  TLWindowManager* m = new TLWindowManager();
  if (!m->init()) {
    delete m;
    return nullptr;
  }
  m->autorelease();
  return m;
}

// Only the first manager becomes the shared one; another built while it lives leaves the pointer
// alone.
TLWindowManager::TLWindowManager() : m_pDropDragHelper(new TLDropDragHelper()) {
  if (!ms_pInstance) ms_pInstance = this;
}

TLWindowManager::~TLWindowManager() {
  // Windows going from here on have nothing left to clear in this manager.
  if (ms_pInstance == this) ms_pInstance = nullptr;
  unscheduleUpdate();
  // The unowned pointers are cleared by hand before the windows are released, because current() no
  // longer leads a dying window to this manager.
  m_pDownModuleWindow = m_pLongPressWindow = m_pSystemWindow = nullptr;
  m_listModalWindow.clear();
  m_pDropDragHelper->Reset();
  ReleaseAllWindow();
  m_pDropDragHelper->release();
}

bool TLWindowManager::init() {
  if (!engine::Layer::init()) return false;
  setTouchPriority(kTouchPriority);
  setSwallowsTouches(true);
  setTouchEnabled(true);
  setKeypadEnabled(true);
  // Without the scheduled update the world time would stand still, and every touch after the first
  // would pass for a double click.
  scheduleUpdate();
  return true;
}

Point TLWindowManager::GetCenterPoint() const {
  engine::Size s = engine::Director::getInstance()->getWinSize();
  return Point(s.width / 2, s.height / 2);
}

// The list is emptied into a local one first, so a window that calls back into the manager while
// dying cannot disturb the loop. Attach nodes stay on the layer here.
void TLWindowManager::ReleaseAllWindow() {
  std::list<TLWindow*> windows;
  windows.swap(m_listModuleWindow);
  m_mapModuleWindow.clear();
  for (TLWindow* w : windows) w->release();
}

// The reference taken here belongs to the list and is given back on removal. An unnamed window can
// be found by point but not by name. If two windows share a name, the later one takes the map
// entry while both stay listed. The name is read once, so renaming a window afterwards does not
// change its key.
bool TLWindowManager::AddModuleWindow(TLWindow* window, bool) {
  if (!window || window->IsDestroying()) return false;
  window->retain();
  if (!window->GetWindowName().empty()) m_mapModuleWindow[window->GetWindowName()] = window;
  m_listModuleWindow.push_back(window);
  engine::Node* attach = window->GetAttachNode();
  // An attach node that already has a parent is left where the caller put it.
  if (attach && !attach->getParent()) addChild(attach);
  PrintShowWindowList();
  return true;
}

void TLWindowManager::HideAllModuleWindow() {
  std::vector<TLWindow*> windows(m_listModuleWindow.begin(), m_listModuleWindow.end());
  for (TLWindow* w : windows) w->SetIsVisible(false);
}

// Windows retained elsewhere survive this call, so the records are cleared here and not left to
// forgetWindow. Every child of the layer is removed, including a drag visual and not just the
// windows' attach nodes.
void TLWindowManager::DestroyAllModuleWindow() {
  m_pDownModuleWindow = nullptr;
  m_pSystemWindow = nullptr;
  m_listModalWindow.clear();
  m_mapModuleWindow.clear();
  std::list<TLWindow*> windows;
  windows.swap(m_listModuleWindow);
  removeAllChildrenWithCleanup(true);
  for (TLWindow* w : windows) w->release();
}

void TLWindowManager::RemoveModuleWindow(TLWindow* window) {
  if (!window) return;
  if (m_pSystemWindow == window) m_pSystemWindow = nullptr;
  // Entries are matched by pointer, not by name, because the window may have been renamed or its
  // key taken over by another window.
  for (auto it = m_mapModuleWindow.begin(); it != m_mapModuleWindow.end();) {
    if (it->second == window) it = m_mapModuleWindow.erase(it);
    else ++it;
  }
  bool listed = false;
  for (auto it = m_listModuleWindow.begin(); it != m_listModuleWindow.end(); ++it) {
    if (*it == window) {
      m_listModuleWindow.erase(it);
      listed = true;
      break;
    }
  }
  // Only a listed window has a node to take off this layer and a list reference to give back; for
  // others just the unowned records are cleared.
  if (listed) {
    engine::Node* attach = window->GetAttachNode();
    if (attach && attach->getParent() == this) removeChild(attach, true);
  }
  for (auto it = m_listModalWindow.begin(); it != m_listModalWindow.end(); ++it) {
    if (*it == window) {
      m_listModalWindow.erase(it);
      break;
    }
  }
  if (m_pDownModuleWindow == window) m_pDownModuleWindow = nullptr;
  if (listed) window->release();  // last: this may destroy the window
}

// A null name is looked up as the empty string, which AddModuleWindow never stores, so the result
// is null.
TLWindow* TLWindowManager::FindModuleWindow(const char* name) {
  auto it = m_mapModuleWindow.find(name ? name : "");
  return it == m_mapModuleWindow.end() ? nullptr : it->second;
}

TLWindow* TLWindowManager::FindModuleWindow(const Point& point) {
  // The back of the list is the top, so overlapping windows resolve to the one raised last.
  for (auto it = m_listModuleWindow.rbegin(); it != m_listModuleWindow.rend(); ++it)
    if ((*it)->HitTest(point)) return *it;
  return nullptr;
}

// The z order is kept, so the window rises only among siblings of equal z order. The list entry
// moves to the back to match, and splice leaves the reference count untouched. A window without a
// parented attach node is not moved at all.
void TLWindowManager::MoveToTop(TLWindow* window) {
  engine::Node* attach = window ? window->GetAttachNode() : nullptr;
  if (!attach || !attach->getParent()) return;
  attach->getParent()->reorderChild(attach, attach->getZOrder());
  for (auto it = m_listModuleWindow.begin(); it != m_listModuleWindow.end(); ++it) {
    if (*it == window) {
      m_listModuleWindow.splice(m_listModuleWindow.end(), m_listModuleWindow, it);
      break;
    }
  }
}

void TLWindowManager::MoveToBottom(TLWindow* window) {
  engine::Node* attach = window ? window->GetAttachNode() : nullptr;
  if (!attach || !attach->getParent()) return;
  engine::Node* parent = attach->getParent();
  // Drawn below its siblings of equal z order, as it is hit-tested after them.
  int first = attach->getOrderOfArrival();
  // With siblings of equal z order that arrived at 3 and 5 and this node at 8, first ends as 3 and
  // the node is given 2. Siblings of other z orders do not matter.
  for (engine::Node* sibling : parent->getChildren())
    if (sibling->getZOrder() == attach->getZOrder() && sibling->getOrderOfArrival() < first)
      first = sibling->getOrderOfArrival();
  parent->reorderChild(attach, attach->getZOrder());
  attach->setOrderOfArrival(first - 1);
  for (auto it = m_listModuleWindow.begin(); it != m_listModuleWindow.end(); ++it) {
    if (*it == window) {
      m_listModuleWindow.splice(m_listModuleWindow.begin(), m_listModuleWindow, it);
      break;
    }
  }
}

// Modal windows form a stack with the latest marked on top: after A and then B, B gets the touches
// until it is unmarked or removed, then A. Marking a window again does not raise it, and a window
// that is not listed is ignored.
void TLWindowManager::SetModalWindow(TLWindow* window, bool modal) {
  if (!IsModuleWindow(window)) return;
  for (auto it = m_listModalWindow.begin(); it != m_listModalWindow.end(); ++it) {
    if (*it == window) {
      if (!modal) m_listModalWindow.erase(it);
      return;
    }
  }
  if (modal) m_listModalWindow.push_back(window);
}

void TLWindowManager::SetSystemWindow(TLWindow* window) {
  // A window already being destroyed is refused, since its records may have been cleared already
  // and the pointer would outlive it.
  m_pSystemWindow = (window && !window->IsDestroying()) ? window : nullptr;
}

TLWindow* TLWindowManager::GetTopModalWindow() const {
  return m_listModalWindow.empty() ? nullptr : m_listModalWindow.back();
}

bool TLWindowManager::IsModuleWindow(TLWindow* window) const {
  if (!window) return false;
  for (TLWindow* w : m_listModuleWindow)
    if (w == window) return true;
  return false;
}

bool TLWindowManager::IsModalWindow(TLWindow* window) const {
  if (!window) return false;
  for (TLWindow* w : m_listModalWindow)
    if (w == window) return true;
  return false;
}

// Raises the window for hit testing only; MoveToTop also reorders the node. A window that is not
// listed is ignored.
void TLWindowManager::ShowWindow(TLWindow* window) {
  for (auto it = m_listModuleWindow.begin(); it != m_listModuleWindow.end(); ++it) {
    if (*it == window) {
      m_listModuleWindow.splice(m_listModuleWindow.end(), m_listModuleWindow, it);
      window->SetIsVisible(true);
      return;
    }
  }
}

void TLWindowManager::PointTransform(Point& point) const {
  point = engine::Director::getInstance()->convertToGL(point);
}

void TLWindowManager::PrintShowWindowList() const {
  static const char* const kStars = "**************************************";
  engine::log("%s", kStars);
  for (TLWindow* w : m_listModuleWindow)
    if (w->GetIsVisible()) engine::log("windowName: %s", w->GetWindowName().c_str());
  engine::log("%s", kStars);
}

// Runs while the window is being destroyed, so it only compares pointers and never calls into the
// window.
void TLWindowManager::forgetWindow(TLWindow* window) {
  if (m_pDownModuleWindow == window) m_pDownModuleWindow = nullptr;
  if (m_pLongPressWindow == window) m_pLongPressWindow = nullptr;
  if (m_pSystemWindow == window) m_pSystemWindow = nullptr;
  m_listModalWindow.remove(window);
  // The drag itself goes on without a source: the visual keeps following the finger, and a drop
  // that nobody takes then has no one to notify.
  if (m_pDropDragHelper->GetSourceWindow() == window) m_pDropDragHelper->SetSourceWindow(nullptr);
  for (auto it = m_mapModuleWindow.begin(); it != m_mapModuleWindow.end();) {
    if (it->second == window) it = m_mapModuleWindow.erase(it);
    else ++it;
  }
  // A listed window holds a reference, so it cannot normally go while listed; an entry left
  // by an unbalanced release is dropped rather than reached later.
  m_listModuleWindow.remove(window);
}

// Module-level routing.

bool TLWindowManager::OnButtonDown(const Point& point) {
  // Reset at the start of each phase, so StopEventBubble lasts for one phase only.
  m_bEventBubble = true;
  // A modal window gets the phase wherever the point lies, and the touch counts as handled even if
  // the window declines it. No module window is recorded and no long press is armed on this path.
  if (TLWindow* modal = GetTopModalWindow()) {
    Hold h(modal);
    modal->OnButtonDown(point);
    return true;
  }
  TLWindow* w = FindModuleWindow(point);
  // A miss is recorded too, so the window from an earlier touch does not receive this touch's
  // moves.
  m_pDownModuleWindow = w;
  if (!w) return false;
  m_bLongPressArmed = true;
  m_fLongPressStartTime = m_fWorldTime;
  m_ptLongPressStart = point;
  Hold h(w);
  w->OnButtonDown(point);
  return true;
}

bool TLWindowManager::OnDblClk(const Point& point) {
  m_bEventBubble = true;
  if (TLWindow* modal = GetTopModalWindow()) {
    Hold h(modal);
    modal->OnDblClk(point);
    return true;
  }
  TLWindow* w = FindModuleWindow(point);
  // Recorded as in OnButtonDown so that the following moves and up find their window, but a double
  // click does not arm a long press.
  m_pDownModuleWindow = w;
  if (!w) return false;
  Hold h(w);
  w->OnDblClk(point);
  return true;
}

bool TLWindowManager::OnMove(const Point& point) {
  m_bEventBubble = true;
  if (TLWindow* modal = GetTopModalWindow()) {
    Hold h(modal);
    modal->OnMove(point);
    return true;
  }
  bool handled = false;
  // Moves go to the window the touch began in, even after the finger has left it.
  if (TLWindow* w = m_pDownModuleWindow) {
    Hold h(w);
    handled = w->OnMove(point);
  }
  // The drag visual follows the finger even when the window the touch began in has gone.
  if (m_pDropDragHelper->IsDropDraging()) m_pDropDragHelper->GetShowNode()->setPosition(m_ptLastPoint);
  // Each axis is tested alone: from (100, 100), a move to (140, 140) keeps the long press armed,
  // while (141, 100) ends it for the rest of the touch.
  if (m_bLongPressArmed && (exceedsSlop(point.x - m_ptLongPressStart.x) || exceedsSlop(point.y - m_ptLongPressStart.y))) {
    m_bLongPressArmed = false;
    m_pLongPressWindow = nullptr;
  }
  return handled;
}

bool TLWindowManager::OnButtonUp(const Point& point) {
  m_bPressScene = false;
  m_bLongPressArmed = false;
  m_pLongPressWindow = nullptr;
  m_bEventBubble = true;
  bool handled = false;
  if (TLWindow* modal = GetTopModalWindow()) {
    Hold h(modal);
    handled = modal->OnButtonUp(point);
  } else {
    // The drop is settled before the window under the point is looked up, because its handlers may
    // open, close or reorder windows.
    if (m_pDropDragHelper->IsDropDraging()) finishDropDrag(point);
    TLWindow* w = FindModuleWindow(point);
    // The up is delivered only if the finger lifts over the module window it went down on.
    if (w && w == m_pDownModuleWindow) {
      Hold h(w);
      handled = w->OnButtonUp(point);
      m_pDownModuleWindow = nullptr;
    }
  }
  // Reached on every path, so pressed windows are handled even when the up went to another window
  // or to none.
  TLWindow::AllButtonRelease();
  return handled;
}

// Drag and drop.

TLWindow* TLWindowManager::FindReceiveDropDragWindow(const Point& point) {
  for (auto it = m_listModuleWindow.rbegin(); it != m_listModuleWindow.rend(); ++it)
    if (TLWindow* found = (*it)->FindReceiveDropDragWindow(point)) return found;
  return nullptr;
}

// Returns 0 when no drag could be tried, otherwise the start handler's own result. The helper is
// marked as dragging only after the handler has agreed, so a refusal leaves no drag state set
// here.
int TLWindowManager::DoDropDrag(TLWindow* window) {
  if (!window || m_pDropDragHelper->IsDropDraging()) return 0;
  Hold h(window);
  int result = window->StartDropDrag(m_pDropDragHelper);
  if (result != TL_EVENT_RESULT_DROP_DRAG_START_SUCCEED) return result;
  // A start handler that closed its window leaves nothing to drag.
  if (window->IsDestroying() || m_pDropDragHelper->IsDropDraging()) return 0;
  m_pDropDragHelper->SetSourceWindow(window);
  m_pDropDragHelper->SetDropDraging(true);
  engine::Node* show = m_pDropDragHelper->GetShowNode();
  if (!show->getParent()) addChild(show);
  show->setPosition(m_ptLastPoint);
  // This flag keeps update from starting the same drag again on the next frame.
  window->SetIsDragDroping(true);
  return result;
}

// Clears only the source's flag; finishDropDrag removes the visual and resets the helper.
void TLWindowManager::EndDropDrag() {
  if (TLWindow* src = m_pDropDragHelper->GetSourceWindow()) src->SetIsDragDroping(false);
}

void TLWindowManager::CancelDropDrag() {
  TLWindow* src = m_pDropDragHelper->GetSourceWindow();
  if (!src) return;
  Hold h(src);
  src->CancelDropDrag(m_pDropDragHelper);
  // The source is read again because the cancel handler may have destroyed it, in which case
  // forgetWindow has set it to null.
  if (TLWindow* still = m_pDropDragHelper->GetSourceWindow()) still->SetIsDragDroping(false);
}

void TLWindowManager::finishDropDrag(const Point& point) {
  Hold keep(m_pDropDragHelper);
  bool taken = false;
  // With no receiver under the point, or one that refuses, the drop is cancelled at the source.
  if (TLWindow* receiver = FindReceiveDropDragWindow(point)) {
    Hold h(receiver);
    taken = receiver->ReceiveDropDrag(m_pDropDragHelper) == TL_EVENT_RESULT_DROP_DRAG_RECEIVE_SUCCEED;
  }
  if (taken) EndDropDrag();
  else CancelDropDrag();
  engine::Node* show = m_pDropDragHelper->GetShowNode();
  show->removeAllChildrenWithCleanup(true);
  show->removeFromParentAndCleanup(true);
  m_pDropDragHelper->Reset();
}

// Engine callbacks.

Point TLWindowManager::touchPoint(engine::Touch* touch) const {
  Point p = touch->getLocationInView();
  PointTransform(p);
  return p;
}

bool TLWindowManager::touchBegan(engine::Touch* touch) {
  // A handler may tear down the scene that owns this layer, and members are still used after the
  // handlers return.
  Hold self(this);
  m_ptLastPoint = touchPoint(touch);
  // The system window comes before the mask, the screen lock and the double-click test, so none of
  // them affects its touches.
  if (TLWindow* sys = m_pSystemWindow) {
    ++m_nTouchesDown;
    Hold h(sys);
    sys->OnButtonDown(m_ptLastPoint);
    return true;
  }
  TLMaskLayer* mask = TLMaskLayer::sharedTLMaskLayer();
  // A touch refused here or by the lock is neither counted nor timed, so it cannot become half of
  // a double click.
  if (mask && mask->touchBegan(m_ptLastPoint)) return false;
  if (m_bLockScreen) return false;
  ++m_nTouchesDown;
  float t = m_fWorldTime;
  // Only the gap to the previous down matters: downs at 5.0, 5.2 and 5.4 give one OnButtonDown and
  // then two OnDblClk. The result of either call is ignored, so the touch is claimed even when no
  // window lies under it.
  if (t - m_fLastTouchTime <= kDoubleClickTime) OnDblClk(m_ptLastPoint);
  else OnButtonDown(m_ptLastPoint);
  m_fLastTouchTime = t;
  return true;
}

void TLWindowManager::touchMoved(engine::Touch* touch) {
  Hold self(this);
  m_ptLastPoint = touchPoint(touch);
  if (TLWindow* sys = m_pSystemWindow) {
    Hold h(sys);
    sys->OnMove(m_ptLastPoint);
  } else {
    OnMove(m_ptLastPoint);
  }
}

void TLWindowManager::touchEnded(engine::Touch* touch) {
  Hold self(this);
  // Balances the count taken in touchBegan and never lets it fall below zero.
  if (m_nTouchesDown > 0) --m_nTouchesDown;
  m_ptLastPoint = touchPoint(touch);
  if (TLWindow* sys = m_pSystemWindow) {
    Hold h(sys);
    sys->OnButtonUp(m_ptLastPoint);
  } else {
    OnButtonUp(m_ptLastPoint);
  }
}

void TLWindowManager::touchCancelled(engine::Touch* touch) {
  // No window phase for a cancelled touch; it only stops counting as down.
  if (m_nTouchesDown > 0) --m_nTouchesDown;
  engine::Layer::touchCancelled(touch);
}

void TLWindowManager::update(float dt) {
  Hold self(this);
  // Advanced first, so time lines, messages and the hold tests below all see this frame's time.
  m_fWorldTime += dt;
  TLTimeLineManager::SharedTLTimeLineManager()->update(dt);
  CNetReceiver::SharedNetReceiver()->ProcessMsg();
  // Read only after the time lines and messages have run, since they may have destroyed the window
  // that was down.
  TLWindow* down = TLWindow::GetDownWindow();
  // A drag starts only while a finger is down: a source whose up went elsewhere stays the
  // down window, but must not be picked up again after the touch ended.
  if (down && m_nTouchesDown > 0 && m_fWorldTime - m_fLastTouchTime >= kDragHoldTime &&
      (down->GetWindowFlag() & TL_WINDOW_FLAG_TOUCH_OFF_DROP_DRAG) && !down->GetIsDragDroping())
    DoDropDrag(down);
  // For a touch that began at 5.0, a drag can start from 5.3, while the long press needs the time
  // to pass 6.5.
  if (m_bLongPressArmed && m_fWorldTime > m_fLongPressStartTime + kLongPressTime) {
    TLWindow* target = m_pLongPressWindow;
    // Disarmed before the handler runs, so one press gives at most one event whatever the handler
    // does.
    m_bLongPressArmed = false;
    m_pLongPressWindow = nullptr;
    if (target) {
      Hold h(target);
      target->EventCallback(TL_EVENT_LONG_PRESS);
      engine::log("TL_EVENT_LONG_PRESS");
    }
  }
}

void TLWindowManager::keyBackClicked() {
  // Without a script engine the back key does nothing.
  if (engine::LuaEngine* lua = engine::ScriptEngineManager::shared()->getScriptEngine())
    lua->executeString("openQuitWindow()");
}

void TLWindowManager::keyMenuClicked() {}
