#pragma once
// A move of its target to a point over a duration that reports every step and its end to
// script handlers, and that can be retargeted while it runs: resetWithDuration continues from
// where the target is, toward the new point, over the new duration.
#include "engine/Action.h"

class TLMoveToEx : public engine::ActionInterval {
 public:
  // Both handlers (references, 0 for none) are owned from here on.
  static TLMoveToEx* create(float duration, const engine::Point& point, int endHandler, int stepHandler);
  ~TLMoveToEx() override;
  bool initWithDuration(float duration, const engine::Point& point, int endHandler, int stepHandler);

  void update(float t) override;
  // Once the elapsed time reaches the duration, calls the end handler and answers true; the
  // engine removes the action right after, so the handler runs once.
  bool isDone() override;
  void startWithTarget(engine::Node* target) override;
  // Only while the action has a target; a duration of 0 ends at the next step.
  virtual void resetWithDuration(float duration, const engine::Point& point, int endHandler, int stepHandler);
  engine::Action* copy() const override;

  // True once the end handler has been called (the action is then on its way out).
  bool hasEnded() const { return m_bEnded; }
  const engine::Point& getEndPoint() const { return m_ptEnd; }

  engine::Point m_ptEnd;
  engine::Point m_ptStart;
  engine::Point m_ptDelta;
  int m_nEndHandler = 0;
  int m_nStepHandler = 0;

 private:
  bool m_bEnded = false;
};
