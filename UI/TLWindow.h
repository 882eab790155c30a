#pragma once
// An interactive element over an engine node: a name, flag bits, child windows and script
// handlers per event. Windows form trees whose roots are the window manager's module windows;
// a touch phase handed to a window goes to the child under the point first.
//
// Ownership: a window retains its node and its children. The class-wide records (down,
// focus, pressed set) and the manager's records hold no references; a window clears itself
// out of every one of them when it is destroyed, so no record ever names a freed window.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "UI/TLWindowDefine.h"
#include "dovidiviza/CLuaFuncList.h"
#include "engine/Array.h"
#include "engine/Geometry.h"
#include "engine/Node.h"
#include "engine/Object.h"

class TLDropDragHelper;
class TLTextFieldDelegate;

class TLWindow : public engine::Object {
 public:
  static TLWindow* createWindow(engine::Node* node, unsigned int flags = TL_WINDOW_UNIVARSAL);
  static TLWindow* createIcon(engine::Node* node, unsigned int flags) { return createWindow(node, flags); }
  static TLWindow* createEditLabel(engine::Node* node, unsigned int flags = TL_WINDOW_INPUT,
                                   float fontSize = 0, const char* placeHolder = "");

  TLWindow();
  ~TLWindow() override;

  bool initWithNode(engine::Node* node, unsigned int flags, float fontSize, const char* placeHolder);

  // Children.
  bool AddChildWindow(TLWindow* child, bool adjust = false);
  void RemoveAllChildWindow();
  void RemoveChildWindow(TLWindow* child);
  engine::Array* GetChildWindow() const { return m_pChildWindow; }
  void AdjustLayout();
  TLWindow* FindWindow(const char* name, bool recursive);
  TLWindow* FindWindow(const engine::Point& point);
  // True when w is this window or lies anywhere in its tree.
  bool ContainsWindow(const TLWindow* w) const;

  // Script handlers.
  int RegisterEvent(int eventId, int handler);
  bool RemoveEvent(int handler);
  void RemoveTypeEvent(int eventId);
  int EventCallback(int eventId, TLDropDragHelper* helper = nullptr);

  engine::Node* GetNode() const { return m_pNode; }
  engine::Node* GetRootNode() const { return m_pRootNode; }
  engine::Node* GetAttachNode() const { return m_pAttachNode; }

  // Input field (ignored without one).
  void SetInputTextModel(int model);
  void SetInputLimit(int count);
  const char* GetInputText();  // null without an input field
  void SetInputText(const char* text);
  void RegisterInputTextErrorFunc(int handler);
  void RegisterInputReturnCallbackHandler(int handler);
  void RegisterKeyboardStateHandler(int show, int hide);
  void CloseInputIME();
  bool IsInputOpenIME();
  void SetInputCursorSize(float sx, float sy);
  void SetInputApendLine(int count);
  void setAlignment(int alignment);
  TLTextFieldDelegate* GetInputDelegate() const { return m_pInputDelegate; }

  const std::string& GetWindowName() const { return m_strWindowName; }
  void SetWindowName(const char* name) { m_strWindowName = name ? name : ""; }
  bool GetIsEnable() const { return (m_nWindowFlag & TL_WINDOW_FLAG_ENABLE) != 0; }
  void SetIsEnable(bool enable);
  bool GetIsScroll() const { return (m_nWindowFlag & TL_WINDOW_FLAG_SCROLL) != 0; }
  bool GetIsInput() const { return (m_nWindowFlag & TL_WINDOW_FLAG_INPUT) != 0; }
  bool GetIsVisible() const;
  void SetIsVisible(bool visible);
  engine::Rect GetWindowRect() const;
  void SetWindowPos(const engine::Point& pos);
  engine::Point GetWindowPos() const;
  void ButtonDown();

  // Touch phases, the point in world coordinates; each returns whether the window took it.
  bool OnButtonDown(const engine::Point& point);
  bool OnButtonUp(const engine::Point& point);
  bool OnDblClk(const engine::Point& point);
  bool OnMove(const engine::Point& point);
  bool HitTest(const engine::Point& point) const;
  void LostFocus(TLWindow* newFocus);
  void OnButtonRelease();
  static void AllButtonRelease();

  unsigned int GetWindowFlag() const { return m_nWindowFlag; }
  void AddWindowFlag(unsigned int flag) { m_nWindowFlag |= flag; }
  void RemoveWindowFlag(unsigned int flag) { m_nWindowFlag &= ~flag; }
  bool GetIsDblClked() const { return (m_nWindowFlag & TL_WINDOW_FLAG_DBLCLKED) != 0; }
  void SetIsDblClked(bool on);
  bool GetIsPressed() const { return (m_nWindowFlag & TL_WINDOW_FLAG_PRESSED) != 0; }
  void SetIsPressed(bool pressed, float time);
  bool GetIsDragDroping() const { return (m_nWindowFlag & TL_WINDOW_FLAG_DROP_DRAG) != 0; }
  void SetIsDragDroping(bool on);
  bool GetCanButtonUp() const { return m_bCanButtonUp; }
  bool IsDestroying() const { return m_bDestroying; }

  // Drag and drop.
  TLWindow* FindReceiveDropDragWindow(const engine::Point& point);
  int StartDropDrag(TLDropDragHelper* helper);
  int ReceiveDropDrag(TLDropDragHelper* helper);
  int CancelDropDrag(TLDropDragHelper* helper);

  static TLWindow* GetDownWindow() { return ms_pDownWindow; }
  static TLWindow* GetFocusWindow() { return ms_pFocusWindow; }
  static const std::set<TLWindow*>& GetButtonDownWindows() { return ms_setButtonDownWindow; }
  // Whether w is a live window (tests and the records' owners).
  static bool IsLiveWindow(const TLWindow* w);

 private:
  static bool bubbling(const TLWindow* w);
  static float worldTime();
  bool routable() const;
  void handleOwnDown();
  void takeFocus();
  void forgetChild(TLWindow* child);
  std::vector<TLWindow*> children() const;
  void createInputDelegate(float fontSize, const char* placeHolder);
  void destroyInputDelegate();
  void attachInput();

  engine::Node* m_pNode = nullptr;
  engine::Node* m_pRootNode = nullptr;
  engine::Node* m_pAttachNode = nullptr;
  std::map<std::string, TLWindow*> m_mapChildWindow;
  engine::Array* m_pChildWindow = nullptr;  // retains each child
  unsigned int m_nWindowFlag = 0;
  std::map<int, dovidiviza::CLuaFuncList> m_mapEvent;
  bool m_bCanButtonUp = true;
  TLTextFieldDelegate* m_pInputDelegate = nullptr;
  std::string m_strWindowName;
  float m_fPressTime = 0;
  bool m_bDestroying = false;

  static TLWindow* ms_pDownWindow;
  static TLWindow* ms_pFocusWindow;
  static std::set<TLWindow*> ms_setButtonDownWindow;
};
