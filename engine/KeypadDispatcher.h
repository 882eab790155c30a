#pragma once
// The device keys: back and menu. Every registered delegate hears each key, in order of
// registration; delegates may register or leave from inside a callback.
#include <vector>

namespace engine {

enum KeypadKey { kKeypadBack = 1, kKeypadMenu = 2 };

class KeypadDelegate {
 public:
  virtual ~KeypadDelegate() = default;
  virtual void keyBackClicked() {}
  virtual void keyMenuClicked() {}
};

class KeypadDispatcher {
 public:
  void addDelegate(KeypadDelegate* delegate);
  void removeDelegate(KeypadDelegate* delegate);
  void removeAllDelegates();
  bool hasDelegate(KeypadDelegate* delegate) const;
  // True when some delegate heard the key.
  bool dispatchKeypad(int key);

 private:
  struct Entry {
    KeypadDelegate* delegate;
    bool removed;
  };
  void purge();
  std::vector<Entry> m_vecDelegates;
  int m_nDepth = 0;
};

}  // namespace engine
