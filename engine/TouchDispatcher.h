#pragma once
// Routes single touches to targeted delegates. Delegates are asked in order of priority
// (lower value first; equal priorities in order of registration). A delegate that returns true
// from touchBegan claims the touch and alone among later ones keeps receiving it when it
// swallows. Delegates may be added or removed from inside any callback: a removed delegate
// gets no further calls, an added one takes part from the next dispatch.
#include <vector>

#include "engine/Touch.h"

namespace engine {

class TargetedTouchDelegate {
 public:
  virtual ~TargetedTouchDelegate() = default;
  virtual bool touchBegan(Touch* touch) { return false; }
  virtual void touchMoved(Touch* touch) {}
  virtual void touchEnded(Touch* touch) {}
  virtual void touchCancelled(Touch* touch) {}
};

class TouchDispatcher {
 public:
  TouchDispatcher();
  ~TouchDispatcher();

  // Registering a delegate twice keeps the first registration.
  void addTargetedDelegate(TargetedTouchDelegate* delegate, int priority, bool swallows);
  void removeDelegate(TargetedTouchDelegate* delegate);
  void removeAllDelegates();
  void setPriority(int priority, TargetedTouchDelegate* delegate);
  bool hasDelegate(TargetedTouchDelegate* delegate) const;

  bool isDispatchEvents() const { return m_bDispatchEvents; }
  void setDispatchEvents(bool dispatch) { m_bDispatchEvents = dispatch; }

  void touchesBegan(const std::vector<Touch*>& touches);
  void touchesMoved(const std::vector<Touch*>& touches);
  void touchesEnded(const std::vector<Touch*>& touches);
  void touchesCancelled(const std::vector<Touch*>& touches);

 private:
  enum class Phase { Began, Moved, Ended, Cancelled };
  struct Handler;
  void dispatch(const std::vector<Touch*>& touches, Phase phase);
  void applyPending();
  void insertSorted(Handler* h);

  std::vector<Handler*> m_vecHandlers;
  std::vector<Handler*> m_vecToAdd;
  bool m_bLocked = false;
  bool m_bDispatchEvents = true;
};

}  // namespace engine
