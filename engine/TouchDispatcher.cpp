/*
 * Offers each touch to the handlers in list order and remembers which of them claimed it, so later
 * phases reach only those. While dispatch() runs, m_bLocked keeps the handler list in place:
 * removals only set a flag and additions wait in m_vecToAdd, until applyPending() carries both
 * out. A handler holds one reference for each touch it has claimed. Touches are matched by
 * pointer, so a finger needs the same Touch object in every phase.
 */
#include "engine/TouchDispatcher.h"

#include <algorithm>

namespace engine {

struct TouchDispatcher::Handler {
  TargetedTouchDelegate* delegate;
  int priority;
  bool swallows;
  bool removed;
  std::vector<Touch*> claimed;  // retained while claimed
  void unclaimAll() {
    for (Touch* t : claimed) t->release();
    claimed.clear();
  }
};

TouchDispatcher::TouchDispatcher() = default;

TouchDispatcher::~TouchDispatcher() {
  for (Handler* h : m_vecHandlers) {
    h->unclaimAll();
    delete h;
  }
  for (Handler* h : m_vecToAdd) delete h;
}

void TouchDispatcher::insertSorted(Handler* h) {
  // upper_bound lands after equal priorities, which keeps them in order of registration: a new 1
  // among 0, 1, 2 goes to index 2.
  auto pos = std::upper_bound(m_vecHandlers.begin(), m_vecHandlers.end(), h,
                              [](const Handler* a, const Handler* b) { return a->priority < b->priority; });
  m_vecHandlers.insert(pos, h);
}

// Waiting entries count and removed ones do not, so inside a callback a delegate can be removed
// and registered again, but not added twice.
bool TouchDispatcher::hasDelegate(TargetedTouchDelegate* delegate) const {
  for (const Handler* h : m_vecHandlers)
    if (h->delegate == delegate && !h->removed) return true;
  for (const Handler* h : m_vecToAdd)
    if (h->delegate == delegate) return true;
  return false;
}

void TouchDispatcher::addTargetedDelegate(TargetedTouchDelegate* delegate, int priority, bool swallows) {
  if (!delegate || hasDelegate(delegate)) return;
  Handler* h = new Handler{delegate, priority, swallows, false, {}};
  if (m_bLocked)
    m_vecToAdd.push_back(h);
  else
    insertSorted(h);
}

void TouchDispatcher::removeDelegate(TargetedTouchDelegate* delegate) {
  if (!delegate) return;
  for (auto it = m_vecToAdd.begin(); it != m_vecToAdd.end(); ++it) {
    if ((*it)->delegate == delegate) {
      delete *it;
      m_vecToAdd.erase(it);
      return;
    }
  }
  for (auto it = m_vecHandlers.begin(); it != m_vecHandlers.end(); ++it) {
    Handler* h = *it;
    if (h->delegate != delegate || h->removed) continue;
    h->removed = true;
    // dispatch() holds its own reference to the touch at hand, so dropping the claims here cannot
    // destroy it during a callback.
    h->unclaimAll();
    if (!m_bLocked) {
      delete h;
      m_vecHandlers.erase(it);
    }
    return;
  }
}

void TouchDispatcher::removeAllDelegates() {
  for (Handler* h : m_vecToAdd) delete h;
  m_vecToAdd.clear();
  for (Handler* h : m_vecHandlers) {
    h->removed = true;
    h->unclaimAll();
  }
  if (!m_bLocked) applyPending();
}

void TouchDispatcher::setPriority(int priority, TargetedTouchDelegate* delegate) {
  for (Handler* h : m_vecToAdd)
    if (h->delegate == delegate) h->priority = priority;
  for (auto it = m_vecHandlers.begin(); it != m_vecHandlers.end(); ++it) {
    Handler* h = *it;
    if (h->delegate != delegate || h->removed || h->priority == priority) continue;
    if (m_bLocked) {
      // Re-queue: a fresh entry takes over after this dispatch, keeping its claims.
      Handler* moved = new Handler{delegate, priority, h->swallows, false, {}};
      moved->claimed.swap(h->claimed);
      h->removed = true;
      m_vecToAdd.push_back(moved);
    } else {
      // Erasing makes the iterator invalid and the insert may shift the list, so the loop has to
      // end right after.
      m_vecHandlers.erase(it);
      h->priority = priority;
      insertSorted(h);
    }
    return;
  }
}

void TouchDispatcher::applyPending() {
  m_vecHandlers.erase(std::remove_if(m_vecHandlers.begin(), m_vecHandlers.end(),
                                     [](Handler* h) {
                                       if (!h->removed) return false;
                                       delete h;
                                       return true;
                                     }),
                      m_vecHandlers.end());
  std::vector<Handler*> toAdd;
  toAdd.swap(m_vecToAdd);
  for (Handler* h : toAdd) insertSorted(h);
}

void TouchDispatcher::dispatch(const std::vector<Touch*>& touches, Phase phase) {
  // A dispatch from inside a callback is dropped; it would otherwise clear the lock and delete
  // handlers under the outer loop.
  if (!m_bDispatchEvents || m_bLocked) return;
  m_bLocked = true;
  for (Touch* touch : touches) {
    if (!touch) continue;
    touch->retain();
    // Handlers are only marked removed during dispatch, so the list stays put; new ones
    // wait in m_vecToAdd.
    for (size_t i = 0; i < m_vecHandlers.size(); ++i) {
      Handler* h = m_vecHandlers[i];
      if (h->removed) continue;
      bool claimed = false;
      if (phase == Phase::Began) {
        // A delegate that removed itself inside touchBegan gets no claim, even if it returned
        // true.
        if (h->delegate->touchBegan(touch) && !h->removed) {
          touch->retain();
          h->claimed.push_back(touch);
          claimed = true;
        }
      } else {
        auto it = std::find(h->claimed.begin(), h->claimed.end(), touch);
        if (it == h->claimed.end()) continue;
        claimed = true;
        // The claim goes before the callback: the delegate may remove itself there, which clears
        // the list and would invalidate the iterator.
        if (phase == Phase::Ended || phase == Phase::Cancelled) {
          h->claimed.erase(it);
          touch->release();
        }
        TargetedTouchDelegate* d = h->delegate;
        if (phase == Phase::Moved)
          d->touchMoved(touch);
        else if (phase == Phase::Ended)
          d->touchEnded(touch);
        else
          d->touchCancelled(touch);
      }
      // Only a handler that claimed the touch can stop it. If A (priority 0, not swallowing) and B
      // (1, swallowing) both claim it, a later C is not asked, and moves reach A and then B.
      if (claimed && h->swallows) break;
    }
    touch->release();
  }
  m_bLocked = false;
  applyPending();
}

void TouchDispatcher::touchesBegan(const std::vector<Touch*>& touches) { dispatch(touches, Phase::Began); }
void TouchDispatcher::touchesMoved(const std::vector<Touch*>& touches) { dispatch(touches, Phase::Moved); }
void TouchDispatcher::touchesEnded(const std::vector<Touch*>& touches) { dispatch(touches, Phase::Ended); }
void TouchDispatcher::touchesCancelled(const std::vector<Touch*>& touches) { dispatch(touches, Phase::Cancelled); }

}  // namespace engine
