#pragma once
// Text input from the soft keyboard. Every IMEDelegate is known to the dispatcher for its
// lifetime; at most one is attached and receives the typed text.
#include <string>
#include <vector>

namespace engine {

class IMEDelegate {
 public:
  IMEDelegate();  // registers with the dispatcher
  virtual ~IMEDelegate();  // detaches and unregisters

  // Asks the dispatcher to attach this delegate; on success shows the keyboard (and hides it
  // when a refused attach left no delegate attached).
  virtual bool attachWithIME();
  // Asks the dispatcher to detach this delegate; on success hides the keyboard.
  virtual bool detachWithIME();

  virtual bool canAttachWithIME() { return false; }
  virtual void didAttachWithIME() {}
  virtual bool canDetachWithIME() { return false; }
  virtual void didDetachWithIME() {}
  virtual void insertText(const char* text, int len) {}
  virtual void deleteBackward() {}
  virtual const char* getContentText() { return nullptr; }
  virtual void keyboardShown() {}
  virtual void keyboardHidden() {}

  IMEDelegate(const IMEDelegate&) = delete;
  IMEDelegate& operator=(const IMEDelegate&) = delete;
};

class IMEDispatcher {
 public:
  static IMEDispatcher* shared();

  void addDelegate(IMEDelegate* delegate);
  void removeDelegate(IMEDelegate* delegate);  // detaches it first when attached
  // The current delegate must agree to detach (canDetachWithIME; it is detached as soon as it
  // agrees) and the new one to attach (canAttachWithIME). Attaching the attached delegate
  // again succeeds at once.
  bool attachDelegateWithIME(IMEDelegate* delegate);
  bool detachDelegateWithIME(IMEDelegate* delegate);

  void dispatchInsertText(const char* text, int len);  // len < 0: up to the terminating zero
  void dispatchDeleteBackward();
  void dispatchKeyboardShown();
  void dispatchKeyboardHidden();
  const char* getContentText();  // "" without an attached delegate

  bool hasDelegate() const { return m_pCurrent != nullptr; }  // an attached delegate
  IMEDelegate* getAttachedDelegate() const { return m_pCurrent; }
  bool isRegistered(IMEDelegate* delegate) const;

 private:
  IMEDispatcher() = default;
  std::vector<IMEDelegate*> m_vecDelegates;
  IMEDelegate* m_pCurrent = nullptr;
};

}  // namespace engine
