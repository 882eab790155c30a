/*
 * Lays a tree of windows over engine nodes and turns touches into script events. A touch goes down
 * through the child under the point; the first window on the way back that accepts it handles it,
 * and containers may then get the event too. The down window, the focus window and the set of
 * pressed windows are shared by the whole class and hold plain pointers. Handlers may close
 * windows at almost any point, so routing holds a reference to each window it is working on, and
 * the destructor takes the window out of the shared records.
 */
#include "UI/TLWindow.h"

#include <cstdio>
#include <unordered_set>

#include "UI/TLDropDragHelper.h"
#include "UI/TLTextFieldDelegate.h"
#include "anim/loader/ClipNode.h"
#include "anim/loader/NodeCasts.h"
#include "UI/TLWindowManager.h"
#include "UI/text/TLLabelRichTex.h"
#include "engine/script/LuaEngine.h"

using engine::Node;
using engine::Point;
using engine::Rect;

TLWindow* TLWindow::ms_pDownWindow = nullptr;
TLWindow* TLWindow::ms_pFocusWindow = nullptr;
// Windows that got a down and have not yet been taken out by an up. AllButtonRelease tells those
// still in it.
std::set<TLWindow*> TLWindow::ms_setButtonDownWindow;

namespace {

// Every window alive, so a record can be checked before it is trusted.
std::unordered_set<const TLWindow*>& liveWindows() {
  static std::unordered_set<const TLWindow*> s;
  return s;
}

// Keeps a window alive across a phase whose script handlers may drop the last reference
// (a handler that closes its own window); the window then goes when the phase is over.
class Hold {
 public:
  explicit Hold(TLWindow* w) : m_p(w) { if (m_p) m_p->retain(); }
  ~Hold() { if (m_p) m_p->release(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  TLWindow* m_p;
};

}  // namespace

TLWindow* TLWindow::createWindow(Node* node, unsigned int flags) {
  TLWindow* w = new TLWindow();
  if (!w->initWithNode(node, flags, 0, "")) {
    delete w;
    return nullptr;
  }
  w->autorelease();
  return w;
}

TLWindow* TLWindow::createEditLabel(Node* node, unsigned int flags, float fontSize, const char* placeHolder) {
  TLWindow* w = new TLWindow();
  if (!w->initWithNode(node, flags, fontSize, placeHolder ? placeHolder : "")) {
    delete w;
    return nullptr;
  }
  w->autorelease();
  return w;
}

TLWindow::TLWindow() { liveWindows().insert(this); }

// Looks up the address without reading through it, so a recorded pointer can be tested before use.
bool TLWindow::IsLiveWindow(const TLWindow* w) { return w && liveWindows().count(w) != 0; }

bool TLWindow::initWithNode(Node* node, unsigned int flags, float fontSize, const char* placeHolder) {
  if (node != m_pNode) {
    // The new node is retained before the old one is released. One reference, counted through
    // m_pNode, covers all three node pointers.
    if (node) node->retain();
    if (m_pNode) m_pNode->release();
  }
  m_pNode = m_pRootNode = m_pAttachNode = node;
  m_nWindowFlag = flags;
  m_strWindowName = node ? node->getInstanceName() : std::string();
  // A fresh child array; the class-wide records are left alone (a window made inside a
  // handler must not cost the touch in progress its down window).
  m_mapChildWindow.clear();
  engine::Array* children = new engine::Array();
  if (m_pChildWindow) m_pChildWindow->release();
  m_pChildWindow = children;
  if (flags & TL_WINDOW_FLAG_CLIP) {
    if (MCFrame* frame = toFrame(node)) frame->setClipRegion(frame->mcBoundingBox);
  }
  // Comes after the node pointers are set, because the text field takes its size from the window's
  // rectangle. A font size of 0 or less, as createWindow passes, becomes 18.
  if ((flags & TL_WINDOW_FLAG_INPUT) && !m_pInputDelegate) createInputDelegate(fontSize <= 0 ? 18 : fontSize, placeHolder ? placeHolder : "");
  return true;
}

TLWindow::~TLWindow() {
  // Out of every record first: nothing may reach this window through them from now on.
  auto forgetSelf = [this] {
    ms_setButtonDownWindow.erase(this);
    if (ms_pDownWindow == this) ms_pDownWindow = nullptr;
    if (ms_pFocusWindow == this) ms_pFocusWindow = nullptr;
    if (TLWindowManager* m = TLWindowManager::current()) m->forgetWindow(this);
  };
  // Set before any handler can run: from here the window refuses new children, touches and focus.
  m_bDestroying = true;
  forgetSelf();
  destroyInputDelegate();
  // The destroy handler runs while the children, the node and the event table still exist, so it
  // can still look at them.
  EventCallback(TL_EVENT_DESTORY);
  RemoveAllChildWindow();
  if (m_pChildWindow) m_pChildWindow->release();
  m_pChildWindow = nullptr;
  m_mapEvent.clear();  // releases every handler reference still registered
  forgetSelf();        // in case a destroy handler recorded the window again
  liveWindows().erase(this);
  TLLabelRichTex::forgetWindow(this);  // labels keep their window without a reference
  if (m_pNode) m_pNode->release();
  m_pNode = m_pRootNode = m_pAttachNode = nullptr;
}

// A copy, so a caller's loop is not disturbed when the array changes. It adds no references: a
// loop that can run handlers must hold the windows itself.
std::vector<TLWindow*> TLWindow::children() const {
  std::vector<TLWindow*> out;
  if (!m_pChildWindow) return out;
  out.reserve(m_pChildWindow->count());
  for (engine::Object* o : *m_pChildWindow) out.push_back(static_cast<TLWindow*>(o));
  return out;
}

bool TLWindow::ContainsWindow(const TLWindow* w) const {
  if (w == this) return true;
  if (!m_pChildWindow) return false;
  for (engine::Object* c : *m_pChildWindow)
    if (static_cast<TLWindow*>(c)->ContainsWindow(w)) return true;
  return false;
}

bool TLWindow::AddChildWindow(TLWindow* child, bool adjust) {
  // A window inside its own tree would route and search forever.
  if (!child || !m_pChildWindow || child->m_bDestroying || m_bDestroying || child->ContainsWindow(this))
    return false;
  // A second child of the same name takes over the name, while both stay in the array and can
  // still be hit by touches.
  if (!child->m_strWindowName.empty()) m_mapChildWindow[child->m_strWindowName] = child;
  m_pChildWindow->addObject(child);
  Node* attach = child->GetAttachNode();
  // A node that already has a parent keeps its place in the scene; only a loose one is hung under
  // this window's root.
  if (attach && !attach->getParent() && m_pRootNode) m_pRootNode->addChild(attach);
  if (adjust) EventCallback(TL_EVENT_ADJUST_LAYOUT);
  return true;
}

void TLWindow::forgetChild(TLWindow* child) {
  // Every name the child is filed under (it may have been renamed since it was added).
  for (auto it = m_mapChildWindow.begin(); it != m_mapChildWindow.end();) {
    if (it->second == child) it = m_mapChildWindow.erase(it);
    else ++it;
  }
}

void TLWindow::RemoveChildWindow(TLWindow* child) {
  if (!child) return;
  // Names and records are cleared while the pointer is still good, since taking the child out of
  // the array may destroy it.
  forgetChild(child);
  if (ms_pFocusWindow == child) ms_pFocusWindow = nullptr;
  if (ms_pDownWindow == child) ms_pDownWindow = nullptr;
  ms_setButtonDownWindow.erase(child);
  if (m_pChildWindow) m_pChildWindow->removeObject(child);  // may destroy the child
}

void TLWindow::RemoveAllChildWindow() {
  m_mapChildWindow.clear();
  // The shared records are emptied whoever is in them, and even when this window has no children.
  ms_setButtonDownWindow.clear();
  ms_pFocusWindow = nullptr;
  ms_pDownWindow = nullptr;
  if (!m_pChildWindow || m_pChildWindow->count() == 0) return;
  // The same array is emptied (scripts may hold it from GetChildWindow). It is held for the
  // call: a child's destroy handler may drop this window, and with it the array.
  engine::Array* children = m_pChildWindow;
  children->retain();
  children->removeAllObjects();
  children->release();
}

void TLWindow::AdjustLayout() { EventCallback(TL_EVENT_ADJUST_LAYOUT); }

TLWindow* TLWindow::FindWindow(const char* name, bool recursive) {
  std::string n = name ? name : "";
  if (m_strWindowName == n) return this;
  // Direct children are found by the name they had when added; the recursive search below compares
  // current names.
  auto it = m_mapChildWindow.find(n);
  if (it != m_mapChildWindow.end()) return it->second;
  if (recursive) {
    for (TLWindow* c : children())
      if (TLWindow* found = c->FindWindow(name, true)) return found;
  }
  return nullptr;
}

TLWindow* TLWindow::FindWindow(const Point& point) {
  std::vector<TLWindow*> list = children();
  // Goes from the last child added to the first, so where two overlap the later one wins. Only
  // visibility counts in the test: a disabled child is still chosen, refuses the touch, and the
  // touch falls to this window, not to a sibling.
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if ((*it)->HitTest(point)) return *it;
  return nullptr;
}

int TLWindow::RegisterEvent(int eventId, int handler) {
  // An event may have several handlers. The handler number is handed back as the key for
  // RemoveEvent.
  m_mapEvent[eventId].Register(handler);
  return handler;
}

bool TLWindow::RemoveEvent(int handler) {
  for (auto& entry : m_mapEvent)
    if (entry.second.Remove(handler)) return true;
  return false;
}

void TLWindow::RemoveTypeEvent(int eventId) {
  auto it = m_mapEvent.find(eventId);
  if (it == m_mapEvent.end()) return;
  dovidiviza::CLuaFuncList list;
  // The list leaves the table before its handlers are released, so the table is already in order
  // if a release leads back here.
  std::swap(list, it->second);
  m_mapEvent.erase(it);
  list.Clear();
}

int TLWindow::EventCallback(int eventId, TLDropDragHelper* helper) {
  // After a long press that had a handler, the next up is delivered once as a release, and the
  // flag is then set back so later ups pass normally.
  if (eventId == TL_EVENT_BUTTON_UP && !m_bCanButtonUp) {
    m_bCanButtonUp = true;
    return EventCallback(TL_EVENT_BUTTON_RELEASE, nullptr);
  }
  auto it = m_mapEvent.find(eventId);
  if (it == m_mapEvent.end()) return TL_EVENT_RESULT_NOT_SET_EVENT;
  // Reached only when the long press has an entry in the table, so a window without one keeps its
  // normal up.
  if (eventId == TL_EVENT_LONG_PRESS) m_bCanButtonUp = false;
  engine::LuaEngine* lua = engine::ScriptEngineManager::shared()->getScriptEngine();
  if (!lua) return 0;
  int nArgs = 0;
  if (helper) {
    lua->getLuaStack()->pushObject(helper, "TLDropDragHelper");
    nArgs = 1;
  }
  // The list copies its handlers before calling, so a handler may change or drop it.
  return it->second.Call(nArgs);
}

#include "UI/TLWindowInput.inc"

// Node state.

void TLWindow::SetIsEnable(bool enable) {
  if (enable) m_nWindowFlag |= TL_WINDOW_FLAG_ENABLE;
  else m_nWindowFlag &= ~static_cast<unsigned int>(TL_WINDOW_FLAG_ENABLE);
}
bool TLWindow::GetIsVisible() const { return m_pAttachNode && m_pAttachNode->isVisible(); }
void TLWindow::SetIsVisible(bool visible) {
  if (m_pAttachNode) m_pAttachNode->setVisible(visible);
}
Rect TLWindow::GetWindowRect() const { return m_pAttachNode ? getBoundingBox(m_pAttachNode) : Rect(); }
void TLWindow::SetWindowPos(const Point& pos) {
  if (m_pAttachNode) m_pAttachNode->setPosition(pos);
}
Point TLWindow::GetWindowPos() const { return m_pAttachNode ? m_pAttachNode->getPosition() : Point(); }

void TLWindow::SetIsDblClked(bool on) {
  if (on) m_nWindowFlag |= TL_WINDOW_FLAG_DBLCLKED;
  else m_nWindowFlag &= ~static_cast<unsigned int>(TL_WINDOW_FLAG_DBLCLKED);
}
void TLWindow::SetIsPressed(bool pressed, float time) {
  // The time is stored only on a press; a release ignores the argument and leaves the last press
  // time readable.
  if (pressed) {
    m_nWindowFlag |= TL_WINDOW_FLAG_PRESSED;
    m_fPressTime = time;
  } else {
    m_nWindowFlag &= ~static_cast<unsigned int>(TL_WINDOW_FLAG_PRESSED);
  }
}
void TLWindow::SetIsDragDroping(bool on) {
  if (on) m_nWindowFlag |= TL_WINDOW_FLAG_DROP_DRAG;
  else m_nWindowFlag &= ~static_cast<unsigned int>(TL_WINDOW_FLAG_DROP_DRAG);
}

// Routing.

bool TLWindow::HitTest(const Point& point) const {
  if (!m_pAttachNode || !m_pAttachNode->isVisible()) return false;
  // Relative to the anchor, the space the local box is given in.
  Point local = m_pAttachNode->convertToNodeSpaceAR(point);
  return getBoundingBox(m_pAttachNode).containsPoint(local);
}

// Whether a container also gets an event its child has handled. Without a current manager, the
// container flag alone decides.
bool TLWindow::bubbling(const TLWindow* w) {
  if (!(w->m_nWindowFlag & TL_WINDOW_FLAG_CONTAINER)) return false;
  TLWindowManager* m = TLWindowManager::current();
  return !m || m->GetEventBubble();
}

float TLWindow::worldTime() {
  TLWindowManager* m = TLWindowManager::current();
  return m ? m->getWorldTime() : 0.0f;
}

bool TLWindow::routable() const { return !m_bDestroying && GetIsEnable() && GetIsVisible(); }

void TLWindow::takeFocus() {
  TLWindow* old = ms_pFocusWindow;
  // The live test comes before the member is read, because the record holds no reference. A window
  // that already has the focus is not told it lost it.
  if (old && old != this && IsLiveWindow(old) && !old->m_bDestroying) {
    Hold h(old);
    old->LostFocus(this);
  }
  // The old window's handler may have brought this one down. Callers hold a reference to this
  // window, so the flag can still be read.
  if (!m_bDestroying) ms_pFocusWindow = this;
}

// Callers must hold the window, as the down handler may close it. The shared records are written
// after that handler, so one that empties them, for instance by removing child windows, does not
// cost this window its down.
void TLWindow::handleOwnDown() {
  attachInput();
  SetIsPressed(true, worldTime());
  EventCallback(TL_EVENT_BUTTON_DOWN);
  ms_setButtonDownWindow.insert(this);
  ms_pDownWindow = this;
  if (TLWindowManager* m = TLWindowManager::current()) m->SetLongPressWindow(this);
  takeFocus();
}

void TLWindow::ButtonDown() {
  if (m_bDestroying) return;
  Hold self(this);
  handleOwnDown();
}

bool TLWindow::OnButtonDown(const Point& point) {
  if (!routable()) return false;
  Hold self(this);
  // If the child refuses, for example because it is disabled, this window handles the down itself.
  if (TLWindow* child = FindWindow(point)) {
    Hold c(child);
    if (child->OnButtonDown(point)) {
      // The child is called first, so with nested bubbling containers the outermost one writes the
      // down window last. The focus stays with the window that handled the down itself.
      if (bubbling(this)) {
        EventCallback(TL_EVENT_BUTTON_DOWN);
        ms_setButtonDownWindow.insert(this);
        ms_pDownWindow = this;
      }
      return true;
    }
  }
  handleOwnDown();
  return true;
}

bool TLWindow::OnButtonUp(const Point& point) {
  if (!routable()) return false;
  Hold self(this);
  if (TLWindow* child = FindWindow(point)) {
    Hold c(child);
    if (child->OnButtonUp(point)) {
      if (bubbling(this)) {
        EventCallback(TL_EVENT_BUTTON_UP);
        ms_setButtonDownWindow.erase(this);
      }
      return true;
    }
  }
  ms_setButtonDownWindow.erase(this);
  SetIsPressed(false, worldTime());
  bool clicked = false;
  // A click needs the down to have been recorded for this same window. Pressed on A and released
  // on B, B gets only an up, and A stays in the pressed set until AllButtonRelease. The release
  // that ends a double click gives no click either.
  if (ms_pDownWindow == this && !GetIsDblClked())
    clicked = EventCallback(TL_EVENT_BUTTON_CLICK) != TL_EVENT_RESULT_NOT_SET_EVENT;
  ms_pDownWindow = nullptr;
  // The up event is sent only when no click handler took the release, so a window gets one or the
  // other.
  if (!clicked) EventCallback(TL_EVENT_BUTTON_UP);
  SetIsDblClked(false);
  return true;
}

bool TLWindow::OnDblClk(const Point& point) {
  if (!routable()) return false;
  Hold self(this);
  SetIsDblClked(true);
  if (TLWindow* child = FindWindow(point)) {
    Hold c(child);
    if (child->OnDblClk(point)) {
      if (bubbling(this)) {
        if (EventCallback(TL_EVENT_BUTTON_DBLCLK) == TL_EVENT_RESULT_NOT_SET_EVENT)
          EventCallback(TL_EVENT_BUTTON_DOWN);
        ms_setButtonDownWindow.insert(this);
        ms_pDownWindow = this;
      }
      return true;
    }
  }
  SetIsPressed(true, worldTime());
  // A window without a double click handler gets a second down instead, so quick taps are not lost
  // to it.
  if (EventCallback(TL_EVENT_BUTTON_DBLCLK) == TL_EVENT_RESULT_NOT_SET_EVENT)
    EventCallback(TL_EVENT_BUTTON_DOWN);
  ms_setButtonDownWindow.insert(this);
  ms_pDownWindow = this;
  takeFocus();
  std::printf("DblClk Window : %s\n", m_strWindowName.c_str());
  return true;
}

bool TLWindow::OnMove(const Point& point) {
  if (!routable()) return false;
  Hold self(this);
  if (TLWindow* child = FindWindow(point)) {
    Hold c(child);
    // A move handled by the child stops here unless this container bubbles; otherwise this window
    // gets its own move event as well.
    if (child->OnMove(point) && !bubbling(this)) return true;
  }
  EventCallback(TL_EVENT_MOUSE_MOVE);
  return true;
}

void TLWindow::LostFocus(TLWindow* newFocus) {
  // The handler runs before the keyboard is closed.
  EventCallback(TL_EVENT_LOST_FOCUS);
  CloseInputIME();
}

void TLWindow::OnButtonRelease() { EventCallback(TL_EVENT_BUTTON_RELEASE); }

void TLWindow::AllButtonRelease() {
  // Works on a copy with its own references, because a release handler may close windows or change
  // the set while the loop runs.
  std::vector<TLWindow*> pressed(ms_setButtonDownWindow.begin(), ms_setButtonDownWindow.end());
  for (TLWindow* w : pressed) w->retain();
  for (TLWindow* w : pressed) {
    // A handler may have closed a window that was still to come.
    if (!w->m_bDestroying && w->retainCount() > 1) w->OnButtonRelease();
  }
  ms_setButtonDownWindow.clear();
  // Comes after the set is cleared, since these releases may destroy windows.
  for (TLWindow* w : pressed) w->release();
}

// Drag and drop.

TLWindow* TLWindow::FindReceiveDropDragWindow(const Point& point) {
  if (!HitTest(point)) return nullptr;
  // A receiving window is taken before its children are looked at, so an outer receiver hides the
  // inner ones. Children are tried in the order they were added, the reverse of touch routing.
  if (m_nWindowFlag & TL_WINDOW_FLAG_RECEIVE_DROP_DRAG) return this;
  for (TLWindow* c : children())
    if (TLWindow* found = c->FindReceiveDropDragWindow(point)) return found;
  return nullptr;
}

int TLWindow::StartDropDrag(TLDropDragHelper* helper) {
  if (!(m_nWindowFlag & TL_WINDOW_FLAG_TOUCH_OFF_DROP_DRAG)) return 0;
  return EventCallback(TL_EVENT_DROP_DRAG_START, helper);
}

int TLWindow::ReceiveDropDrag(TLDropDragHelper* helper) {
  // A window cannot receive its own drag: the source gets the failed result without its handler
  // being called.
  if ((helper && helper->GetSourceWindow() == this) || !(m_nWindowFlag & TL_WINDOW_FLAG_RECEIVE_DROP_DRAG))
    return TL_EVENT_RESULT_DROP_DRAG_RECEIVE_FAILED;
  return EventCallback(TL_EVENT_DROP_DRAG_RECEIVE, helper);
}

// Has no flag test, unlike start and receive, so any window with a cancel handler can be told.
int TLWindow::CancelDropDrag(TLDropDragHelper* helper) { return EventCallback(TL_EVENT_DROP_DRAG_CANCEL, helper); }
