/*
 * Tracks which delegate, if any, receives soft keyboard input and passes the typing on to it.
 * Delegates join the shared dispatcher's list on construction and leave it on destruction;
 * attaching needs membership of that list plus the consent of both the old and the new delegate.
 * The keyboard itself is switched by the delegate's attachWithIME and detachWithIME once the
 * dispatcher has decided, so calling the dispatcher directly changes the attachment but leaves the
 * keyboard as it is.
 */
#include "engine/IMEDispatcher.h"

#include <algorithm>
#include <cstring>

#include "engine/Director.h"
#include "engine/GLView.h"

namespace engine {

IMEDelegate::IMEDelegate() { IMEDispatcher::shared()->addDelegate(this); }

IMEDelegate::~IMEDelegate() { IMEDispatcher::shared()->removeDelegate(this); }

bool IMEDelegate::attachWithIME() {
  GLView* view = Director::getInstance()->getOpenGLView();
  if (!IMEDispatcher::shared()->attachDelegateWithIME(this)) {
    // A refused attach may still have detached the previous delegate.
    if (view && view->isKeyboardShown() && !IMEDispatcher::shared()->hasDelegate()) view->setIMEKeyboardState(false);
    return false;
  }
  if (view) view->setIMEKeyboardState(true);
  return true;
}

bool IMEDelegate::detachWithIME() {
  if (!IMEDispatcher::shared()->detachDelegateWithIME(this)) return false;
  if (GLView* view = Director::getInstance()->getOpenGLView()) view->setIMEKeyboardState(false);
  return true;
}

IMEDispatcher* IMEDispatcher::shared() {
  // Allocated once and not deleted, so delegates destroyed as late as process exit can still
  // unregister.
  static IMEDispatcher* dispatcher = new IMEDispatcher();
  return dispatcher;
}

void IMEDispatcher::addDelegate(IMEDelegate* delegate) {
  // A delegate is listed at most once, so the single erase in removeDelegate is enough.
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
  // The current delegate leaves first: once it agreed it is detached, whatever the newcomer
  // answers, so that its own state always matches the dispatcher's.
  if (IMEDelegate* old = m_pCurrent) {
    if (!old->canDetachWithIME()) return false;
    // canDetachWithIME may itself have led to old being detached; it must not be told a second
    // time.
    if (m_pCurrent == old) {
      m_pCurrent = nullptr;
      old->didDetachWithIME();
    }
  }
  if (!delegate->canAttachWithIME()) return false;
  if (!isRegistered(delegate)) return false;  // gone from inside its own callback
  m_pCurrent = delegate;
  delegate->didAttachWithIME();
  return true;
}

bool IMEDispatcher::detachDelegateWithIME(IMEDelegate* delegate) {
  if (!delegate || m_pCurrent != delegate) return false;
  if (!delegate->canDetachWithIME()) return false;
  // Checked again because the callback may have changed the attachment, and then there is nothing
  // left to detach here.
  if (m_pCurrent != delegate) return false;
  m_pCurrent = nullptr;
  delegate->didDetachWithIME();
  return true;
}

void IMEDispatcher::dispatchInsertText(const char* text, int len) {
  if (!m_pCurrent || !text) return;
  if (len < 0) len = static_cast<int>(std::strlen(text));
  // Empty text, whether given as 0 or measured, is not passed on.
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
