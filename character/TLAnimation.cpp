/*
 * Steps a target node along the keyframes of a path, running scripts and handlers on the way. Each
 * update looks up the keyframe for the elapsed time, places the target on entering it, tweens
 * toward the next one and calls the step handler. m_nCurKeyframe holds the keyframe last entered;
 * starting and resetting set it to -1, so that the next keyframe found counts as entered.
 */
#include "character/TLAnimation.h"

#include <cfloat>
#include <climits>

#include "character/TLFrameTiming.h"
#include "character/TLScriptCalls.h"
#include "engine/Node.h"

TLAnimation* TLAnimation::create(float duration, const kivo::Animation& path, int endHandler, int stepHandler) {
  TLAnimation* a = new TLAnimation();
  a->initWithDuration(duration, path, endHandler, stepHandler);
  a->autorelease();
  return a;
}

TLAnimation::~TLAnimation() {
  tlscript::ReleaseHandler(m_nEndHandler);
  tlscript::ReleaseHandler(m_nStepHandler);
}

bool TLAnimation::initWithDuration(float duration, const kivo::Animation& path, int endHandler, int stepHandler) {
  engine::ActionInterval::initWithDuration(duration);
  m_path = path;
  m_nCurKeyframe = -1;
  tlscript::TakeHandlers(m_nEndHandler, m_nStepHandler, endHandler, stepHandler);
  m_bEnded = false;
  return true;
}

void TLAnimation::startWithTarget(engine::Node* target) {
  engine::ActionInterval::startWithTarget(target);
  m_nCurKeyframe = -1;
  m_bEnded = false;
}

int TLAnimation::getFrameCount() {
  const int n = m_path.keyframes_size();
  if (n == 0) return 0;
  const kivo::AnimationKeyframe& last = m_path.keyframes(n - 1);
  // Summed in 64 bits, since startframe + duration can pass the int range; the result is then
  // clamped to it.
  const long long count = static_cast<long long>(last.startframe()) + last.duration();
  return count > INT_MAX ? INT_MAX : count < INT_MIN ? INT_MIN : static_cast<int>(count);
}

void TLAnimation::update(float /*t*/) {
  if (!m_pTarget) return;
  // The target and this action may be dropped by the keyframe script or the step handler.
  engine::Node* target = m_pTarget;
  target->retain();
  retain();
  float p = 0.0f;
  // Looks up by elapsed seconds, not by the method's argument, so the duration cannot stretch the
  // motion.
  const int k = tltiming::KeyframeAt(m_path.keyframes(), m_fElapsed, m_nFrameRate, getFrameCount(), &p);
  if (k != m_nCurKeyframe) {
    m_nCurKeyframe = k;
    if (k >= 0 && k < m_path.keyframes_size()) {
      const kivo::AnimationKeyframe& kf = m_path.keyframes(k);
      target->setPosition(engine::Point(kf.position().x(), kf.position().y()));
      // Copied: the script may retarget this action, replacing the path.
      if (!kf.script().empty()) {
        const std::string script = kf.script();
        tlscript::RunSource(script.c_str());
      }
    }
  }
  // The last test fails when the keyframe script reset this action (m_nCurKeyframe is -1 again): k
  // and p then belong to the replaced path.
  if (k >= 0 && p > 0.0f && k + 1 < m_path.keyframes_size() && k == m_nCurKeyframe) {
    const kivo::Point& a = m_path.keyframes(k).position();
    const kivo::Point& b = m_path.keyframes(k + 1).position();
    if (a.x() != b.x() || a.y() != b.y()) {
      // From x 10 to x 30 with p 0.25: 10 + 20 * 0.25 = 15.
      target->setPositionX(a.x() + (b.x() - a.x()) * p);
      target->setPositionY(a.y() + (b.y() - a.y()) * p);
    }
  }
  tlscript::CallHandler(m_nStepHandler);
  release();
  target->release();
}

bool TLAnimation::isDone() {
  if (m_fElapsed < m_fDuration) return false;
  // Asking whether the action is done also drives the end handler, so this query has a side
  // effect.
  tlscript::CallEndHandlerOnce(this, m_bEnded, m_nEndHandler);
  return true;
}

void TLAnimation::resetWithDuration(float duration, const kivo::Animation& path, int endHandler, int stepHandler) {
  if (!m_pTarget) {
    tlscript::DropHandlers(endHandler, stepHandler, m_nEndHandler, m_nStepHandler);
    return;
  }
  // With a duration of 0, isDone would already hold at elapsed 0, before any step.
  m_fDuration = duration == 0.0f ? FLT_EPSILON : duration;
  m_fElapsed = 0;
  m_bEnded = false;
  m_path = path;
  m_nCurKeyframe = -1;
  tlscript::TakeHandlers(m_nEndHandler, m_nStepHandler, endHandler, stepHandler);
}

// The copy gets no handlers: this action owns the references, and a second owner would release
// them again.
engine::Action* TLAnimation::copy() const { return create(m_fDuration, m_path, 0, 0); }
