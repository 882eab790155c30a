/*
 * Moves a node in a straight line, calling one script handler at each step and another at the end.
 * The start and delta are fixed when the action starts or is retargeted, and update places the
 * node from them. Handler references belong to the action until they are replaced or it is
 * destroyed.
 */
#include "character/TLMoveToEx.h"

#include <cfloat>

#include "character/TLScriptCalls.h"
#include "engine/Node.h"

TLMoveToEx* TLMoveToEx::create(float duration, const engine::Point& point, int endHandler, int stepHandler) {
  TLMoveToEx* a = new TLMoveToEx();
  a->initWithDuration(duration, point, endHandler, stepHandler);
  a->autorelease();
  return a;
}

TLMoveToEx::~TLMoveToEx() {
  tlscript::ReleaseHandler(m_nEndHandler);
  tlscript::ReleaseHandler(m_nStepHandler);
}

bool TLMoveToEx::initWithDuration(float duration, const engine::Point& point, int endHandler, int stepHandler) {
  engine::ActionInterval::initWithDuration(duration);
  m_ptEnd = point;
  tlscript::TakeHandlers(m_nEndHandler, m_nStepHandler, endHandler, stepHandler);
  m_bEnded = false;
  return true;
}

void TLMoveToEx::startWithTarget(engine::Node* target) {
  engine::ActionInterval::startWithTarget(target);
  m_bEnded = false;
  if (!target) return;
  m_ptStart = target->getPosition();
  m_ptDelta = m_ptEnd - m_ptStart;
}

void TLMoveToEx::update(float t) {
  // Computed from the start, not added to the last position: start x 100, delta 200 and t 0.25
  // give 150.
  if (m_pTarget) m_pTarget->setPosition(m_ptStart + m_ptDelta * t);
  tlscript::CallHandler(m_nStepHandler);
}

bool TLMoveToEx::isDone() {
  if (m_fElapsed < m_fDuration) return false;
  tlscript::CallEndHandlerOnce(this, m_bEnded, m_nEndHandler);
  return true;
}

void TLMoveToEx::resetWithDuration(float duration, const engine::Point& point, int endHandler, int stepHandler) {
  if (!m_pTarget) {
    // Not running: nothing to retarget, but the handlers given are still ours to release.
    tlscript::DropHandlers(endHandler, stepHandler, m_nEndHandler, m_nStepHandler);
    return;
  }
  // Keeps the duration above zero for divisions by it, while the next step still passes the end.
  m_fDuration = duration == 0.0f ? FLT_EPSILON : duration;
  m_fElapsed = 0;
  m_bEnded = false;
  // The new line begins where the node stands now, so retargeting causes no jump.
  m_ptStart = m_pTarget->getPosition();
  m_ptEnd = point;
  m_ptDelta = point - m_ptStart;
  tlscript::TakeHandlers(m_nEndHandler, m_nStepHandler, endHandler, stepHandler);
}

engine::Action* TLMoveToEx::copy() const {
  // A copy moves the same way and reports to nobody: handler references have one owner.
  return create(m_fDuration, m_ptEnd, 0, 0);
}
