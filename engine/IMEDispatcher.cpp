#include "engine/IMEDispatcher.h"

#include <algorithm>
#include <cstring>

#include "engine/Director.h"
#include "engine/GLView.h"

namespace engine {

IMEDelegate::IMEDelegate() { IMEDispatcher::shared()->addDelegate(this); }

IMEDelegate::~IMEDelegate() { IMEDispatcher::shared()->removeDelegate(this); }

bool IMEDelegate::attachWithIME() {
  if (!IMEDispatcher::shared()->attachDelegateWithIME(this)) return false;
  if (GLView* view = Director::getInstance()->getOpenGLView()) view->setIMEKeyboardState(true);
  return true;
}

bool IMEDelegate::detachWithIME() {
  if (!IMEDispatcher::shared()->detachDelegateWithIME(this)) return false;
  if (GLView* view = Director::getInstance()->getOpenGLView()) view->setIMEKeyboardState(false);
  return true;
}

IMEDispatcher* IMEDispatcher::shared() {
  static IMEDispatcher* dispatcher = new IMEDispatcher();
  return dispatcher;
}

void IMEDispatcher::addDelegate(IMEDelegate* delegate) {
  if (!delegate || isRegistered(delegate)) return;
  m_vecDelegates.push_back(delegate);
}

void IMEDispatcher::removeDelegate(IMEDelegate* delegate) {
  auto it = std::find(m_vecDelegates.begin(), m_vecDelegates.end(), delegate);
  if (it == m_vecDelegates.end()) return;
  // A delegate going away is detached without being asked (it may be half destroyed).
  if (m_pCurrent == delegate) m_pCurrent = nullptr;
  m_vecDelegates.erase(it);
}

bool IMEDispatcher::isRegistered(IMEDelegate* delegate) const {
  return std::find(m_vecDelegates.begin(), m_vecDelegates.end(), delegate) != m_vecDelegates.end();
}

bool IMEDispatcher::attachDelegateWithIME(IMEDelegate* delegate) {
  if (!delegate || !isRegistered(delegate)) return false;
  if (m_pCurrent == delegate) return true;
  IMEDelegate* old = m_pCurrent;
  if (old && !old->canDetachWithIME()) return false;
  if (!delegate->canAttachWithIME()) return false;
  // The callbacks above may have changed the registry.
  if (!isRegistered(delegate)) return false;
  if (old && m_pCurrent == old) {
    m_pCurrent = nullptr;
    old->didDetachWithIME();
  }
  m_pCurrent = delegate;
  delegate->didAttachWithIME();
  return true;
}

bool IMEDispatcher::detachDelegateWithIME(IMEDelegate* delegate) {
  if (!delegate || m_pCurrent != delegate) return false;
  if (!delegate->canDetachWithIME()) return false;
  if (m_pCurrent != delegate) return false;
  m_pCurrent = nullptr;
  delegate->didDetachWithIME();
  return true;
}

void IMEDispatcher::dispatchInsertText(const char* text, int len) {
  if (!m_pCurrent || !text) return;
  if (len < 0) len = static_cast<int>(std::strlen(text));
  if (len == 0) return;
  m_pCurrent->insertText(text, len);
}

void IMEDispatcher::dispatchDeleteBackward() {
  if (m_pCurrent) m_pCurrent->deleteBackward();
}

void IMEDispatcher::dispatchKeyboardShown() {
  if (m_pCurrent) m_pCurrent->keyboardShown();
}

void IMEDispatcher::dispatchKeyboardHidden() {
  if (m_pCurrent) m_pCurrent->keyboardHidden();
}

const char* IMEDispatcher::getContentText() {
  const char* text = m_pCurrent ? m_pCurrent->getContentText() : nullptr;
  return text ? text : "";
}

}  // namespace engine
