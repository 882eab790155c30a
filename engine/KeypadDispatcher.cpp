/*
 * Sends the back and menu keys to the registered delegates while letting their callbacks change
 * the list. A removal during a dispatch only marks the entry, since erasing it would shift the
 * indices the loop is using; the outermost dispatch purges the marked entries at its end.
 */
#include "engine/KeypadDispatcher.h"

#include <algorithm>

namespace engine {

void KeypadDispatcher::addDelegate(KeypadDelegate* delegate) {
  if (!delegate || hasDelegate(delegate)) return;
  m_vecDelegates.push_back(Entry{delegate, false});
}

void KeypadDispatcher::removeDelegate(KeypadDelegate* delegate) {
  for (auto it = m_vecDelegates.begin(); it != m_vecDelegates.end(); ++it) {
    if (it->delegate != delegate || it->removed) continue;
    if (m_nDepth > 0)
      it->removed = true;
    else
      m_vecDelegates.erase(it);
    return;
  }
}

void KeypadDispatcher::removeAllDelegates() {
  if (m_nDepth > 0) {
    for (Entry& e : m_vecDelegates) e.removed = true;
  } else {
    m_vecDelegates.clear();
  }
}

bool KeypadDispatcher::hasDelegate(KeypadDelegate* delegate) const {
  // A marked entry no longer counts, so a delegate removed during a dispatch can register again
  // and gets a new entry at the end.
  for (const Entry& e : m_vecDelegates)
    if (e.delegate == delegate && !e.removed) return true;
  return false;
}

void KeypadDispatcher::purge() {
  m_vecDelegates.erase(std::remove_if(m_vecDelegates.begin(), m_vecDelegates.end(),
                                      [](const Entry& e) { return e.removed; }),
                       m_vecDelegates.end());
}

bool KeypadDispatcher::dispatchKeypad(int key) {
  if (key != kKeypadBack && key != kKeypadMenu) return false;
  bool heard = false;
  ++m_nDepth;
  // Delegates added during the dispatch are appended and heard only from the next key.
  size_t count = m_vecDelegates.size();
  for (size_t i = 0; i < count; ++i) {
    if (m_vecDelegates[i].removed) continue;
    // Copied out first, because a callback that adds a delegate may reallocate the vector.
    KeypadDelegate* d = m_vecDelegates[i].delegate;
    heard = true;
    if (key == kKeypadBack)
      d->keyBackClicked();
    else
      d->keyMenuClicked();
  }
  if (--m_nDepth == 0) purge();
  return heard;
}

}  // namespace engine
