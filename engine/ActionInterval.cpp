/*
 * Drives actions that last over time. A step adds the frame time to the elapsed time, turns it
 * into a fraction t between 0 and 1 and passes that to update. Sequence, Spawn and Repeat
 * translate t for the actions they hold, while RepeatForever overrides step and lets its inner
 * action keep the time. The simple actions read the node's current state in startWithTarget and
 * compute each value from that start, so startWithTarget must run before update, and again before
 * each new round.
 */
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/Action.h"
#include "engine/Node.h"

namespace engine {

namespace {
template <typename T>
T* autoreleased(T* obj) {
  obj->autorelease();
  return obj;
}
// Gives null for a null node and for one that has no ColorOpacity side, which is how fades and
// tints come to skip such nodes.
ColorOpacity* colorTarget(Node* n) { return dynamic_cast<ColorOpacity*>(n); }
// Works in float so that a falling range gives a negative difference instead of wrapping. The
// result is truncated: 0 to 255 at t = 0.5 is 127.5 and becomes 127. Clamping comes before the
// cast because converting an out-of-range float to a byte is undefined.
uint8_t lerpByte(uint8_t from, uint8_t to, float t) {
  float v = from + (static_cast<float>(to) - from) * t;
  return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f));
}
}  // namespace

// ---- base ----

Action::~Action() = default;

void Action::startWithTarget(Node* target) { m_pOriginalTarget = m_pTarget = target; }

// Clears only the current target; m_pOriginalTarget still names the node the action was started
// on.
void Action::stop() { m_pTarget = nullptr; }

bool ActionInterval::initWithDuration(float d) {
  // Zero, negative and NaN durations all fail the comparison and become FLT_EPSILON, so the stored
  // duration is positive and can be divided by.
  m_fDuration = d > 0 ? d : FLT_EPSILON;
  m_fElapsed = 0;
  return true;
}

void ActionInterval::startWithTarget(Node* target) {
  FiniteTimeAction::startWithTarget(target);
  m_fElapsed = 0;
}

void ActionInterval::step(float dt) {
  m_fElapsed += dt > 0 ? dt : 0.0f;  // negative or NaN frame times count as none
  float t = m_fElapsed / std::max(m_fDuration, FLT_EPSILON);
  // With a duration of 2, an elapsed time of 0.5 gives t = 0.25, and 3 gives 1.5, cut to 1. A late
  // frame therefore lands exactly on the end value.
  update(std::clamp(t, 0.0f, 1.0f));
}

// ---- sequence ----

Sequence* Sequence::createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two) {
  if (!one || !two) return nullptr;
  Sequence* s = new Sequence();
  s->initWithTwoActions(one, two);
  return autoreleased(s);
}

Sequence* Sequence::create(const std::vector<FiniteTimeAction*>& actions) {
  std::vector<FiniteTimeAction*> list;
  for (FiniteTimeAction* a : actions)
    if (a) list.push_back(a);
  if (list.empty()) return nullptr;
  // The padding makes sure the loop below runs at least once.
  if (list.size() == 1) list.push_back(DelayTime::create(0));  // a sequence of one
  FiniteTimeAction* acc = list[0];
  // Folds the list from the left, so A, B, C becomes ((A, B), C). Each outer sequence retains the
  // autoreleased one inside it. After at least one pass acc is a Sequence, which the cast below
  // relies on.
  for (size_t i = 1; i < list.size(); ++i) acc = createWithTwoActions(acc, list[i]);
  return static_cast<Sequence*>(acc);
}

bool Sequence::initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two) {
  float d = one->getDuration() + two->getDuration();
  initWithDuration(d);
  if (d <= 0) m_fDuration = FLT_EPSILON;
  one->retain();
  two->retain();
  m_pActions[0] = one;
  m_pActions[1] = two;
  return true;
}

Sequence::~Sequence() {
  safeRelease(m_pActions[0]);
  safeRelease(m_pActions[1]);
}

Action* Sequence::copy() const {
  return createWithTwoActions(static_cast<FiniteTimeAction*>(m_pActions[0]->copy()),
                              static_cast<FiniteTimeAction*>(m_pActions[1]->copy()));
}

void Sequence::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  float total = m_pActions[0]->getDuration() + m_pActions[1]->getDuration();
  // The share of the whole that belongs to the first action: 1 s followed by 3 s gives 0.25.
  m_fSplit = total > 0 ? m_pActions[0]->getDuration() / total : 0.0f;
  // -1 means neither action has been started in this run; otherwise this is the index of the last
  // one started.
  m_nLast = -1;
}

void Sequence::stop() {
  // Just the last started action needs stopping, as update has already stopped the first one
  // before moving on to the second.
  if (m_nLast >= 0) m_pActions[m_nLast]->stop();
  ActionInterval::stop();
}

// Picks the action that t falls in and stretches its share back to 0..1. With a split of 0.25, t =
// 0.125 is halfway through the first action, and t = 0.625 gives (0.625 - 0.25) / 0.75 = 0.5 of
// the second.
void Sequence::update(float t) {
  int found;
  float local;
  if (t < m_fSplit) {
    found = 0;
    local = m_fSplit > 0 ? t / m_fSplit : 1.0f;
  } else {
    found = 1;
    // The split can round to exactly 1: after a 10 s action, an FLT_EPSILON delay is lost in the
    // float sum. The second action then goes straight to its end, avoiding a division by zero.
    local = m_fSplit >= 1.0f ? 1.0f : (t - m_fSplit) / (1.0f - m_fSplit);
  }
  if (found == 1) {
    if (m_nLast == -1) {
      // The first action was skipped over entirely: it still runs to its end once.
      m_pActions[0]->startWithTarget(m_pTarget);
      m_pActions[0]->update(1.0f);
      m_pActions[0]->stop();
    } else if (m_nLast == 0) {
      // The previous frame usually left the first action short of its end, so it is brought to 1
      // before the second takes over.
      m_pActions[0]->update(1.0f);
      m_pActions[0]->stop();
    }
  }
  // Starting the second action after the first has finished lets it read the state the first one
  // left on the node, such as its final position.
  if (m_nLast != found) m_pActions[found]->startWithTarget(m_pTarget);
  m_nLast = found;
  m_pActions[found]->update(std::clamp(local, 0.0f, 1.0f));
}

// ---- spawn ----

Spawn* Spawn::createWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two) {
  if (!one || !two) return nullptr;
  Spawn* s = new Spawn();
  s->initWithTwoActions(one, two);
  return autoreleased(s);
}

Spawn* Spawn::create(const std::vector<FiniteTimeAction*>& actions) {
  std::vector<FiniteTimeAction*> list;
  for (FiniteTimeAction* a : actions)
    if (a) list.push_back(a);
  if (list.empty()) return nullptr;
  if (list.size() == 1) return createWithTwoActions(list[0], DelayTime::create(0));
  FiniteTimeAction* acc = list[0];
  for (size_t i = 1; i < list.size(); ++i) acc = createWithTwoActions(acc, list[i]);
  return static_cast<Spawn*>(acc);
}

bool Spawn::initWithTwoActions(FiniteTimeAction* one, FiniteTimeAction* two) {
  float d1 = one->getDuration(), d2 = two->getDuration();
  // The longer action sets the length. With 3 s and 1 s, the second is replaced by a sequence of
  // itself and a 2 s delay, so both last 3 s.
  initWithDuration(std::max(d1, d2));
  // The shorter one is padded with a delay so both see t over the same span.
  m_pOne = one;
  m_pTwo = two;
  if (d1 > d2)
    m_pTwo = Sequence::createWithTwoActions(two, DelayTime::create(d1 - d2));
  else if (d1 < d2)
    m_pOne = Sequence::createWithTwoActions(one, DelayTime::create(d2 - d1));
  // Retained after the padding step, so the reference is to the wrapper where there is one; the
  // wrapper in turn retains the action it was given.
  m_pOne->retain();
  m_pTwo->retain();
  return true;
}

Spawn::~Spawn() {
  safeRelease(m_pOne);
  safeRelease(m_pTwo);
}

Action* Spawn::copy() const {
  // These children already include any padding delay, so the copy starts from actions of matching
  // length.
  return createWithTwoActions(static_cast<FiniteTimeAction*>(m_pOne->copy()),
                              static_cast<FiniteTimeAction*>(m_pTwo->copy()));
}

void Spawn::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  m_pOne->startWithTarget(target);
  m_pTwo->startWithTarget(target);
}

void Spawn::stop() {
  m_pOne->stop();
  m_pTwo->stop();
  ActionInterval::stop();
}

void Spawn::update(float t) {
  m_pOne->update(t);
  m_pTwo->update(t);
}

// ---- repeat ----

Repeat* Repeat::create(FiniteTimeAction* action, unsigned int times) {
  if (!action) return nullptr;
  Repeat* r = new Repeat();
  r->initWithAction(action, times);
  return autoreleased(r);
}

bool Repeat::initWithAction(FiniteTimeAction* action, unsigned int times) {
  // Zero repeats give a length of 0, which initWithDuration raises to FLT_EPSILON.
  initWithDuration(action->getDuration() * times);
  // Retain comes before release so that setting the same inner action again cannot destroy it in
  // between.
  action->retain();
  safeRelease(m_pInner);
  m_pInner = action;
  m_uTimes = times;
  return true;
}

Repeat::~Repeat() { safeRelease(m_pInner); }

Action* Repeat::copy() const { return create(static_cast<FiniteTimeAction*>(m_pInner->copy()), m_uTimes); }

void Repeat::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  m_uDone = 0;
  // With zero repeats the inner action is never started, and the flag keeps stop from touching it.
  m_bInnerRunning = m_uTimes > 0;
  if (m_bInnerRunning) m_pInner->startWithTarget(target);
}

void Repeat::stop() {
  if (m_bInnerRunning) m_pInner->stop();
  m_bInnerRunning = false;
  ActionInterval::stop();
}

// Both the round count and the elapsed time must reach their end.
bool Repeat::isDone() { return m_uDone >= m_uTimes && m_fElapsed >= m_fDuration; }

void Repeat::update(float t) {
  if (m_uTimes == 0) return;
  // For 3 rounds and a jump from t = 0.2 to 0.8, total goes from 0.6 to 2.4: the loop finishes
  // rounds one and two and starts the third, which the last line then updates at 0.4. At t = 1 the
  // loop finishes whatever rounds are left.
  float total = t * m_uTimes;  // completed rounds plus the fraction of the current one
  // Finish every round whose end has been passed; each round runs to 1 exactly once.
  while (m_uDone < m_uTimes && (total >= m_uDone + 1 || t >= 1.0f)) {
    m_pInner->update(1.0f);
    m_pInner->stop();
    ++m_uDone;
    m_bInnerRunning = false;
    // After the last round the inner action stays stopped and its flag stays false, so a later
    // stop does not stop it a second time.
    if (m_uDone < m_uTimes) {
      m_pInner->startWithTarget(m_pTarget);
      m_bInnerRunning = true;
    }
  }
  if (m_uDone < m_uTimes) m_pInner->update(std::clamp(total - m_uDone, 0.0f, 1.0f));
}

// ---- repeat forever ----

RepeatForever* RepeatForever::create(ActionInterval* action) {
  if (!action) return nullptr;
  RepeatForever* r = new RepeatForever();
  r->initWithAction(action);
  return autoreleased(r);
}

bool RepeatForever::initWithAction(ActionInterval* action) {
  action->retain();
  // The new action is already retained here, so passing the current one again is harmless.
  safeRelease(m_pInner);
  m_pInner = action;
  return true;
}

RepeatForever::~RepeatForever() { safeRelease(m_pInner); }

Action* RepeatForever::copy() const { return create(static_cast<ActionInterval*>(m_pInner->copy())); }

void RepeatForever::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  m_pInner->startWithTarget(target);
}

void RepeatForever::stop() {
  m_pInner->stop();
  ActionInterval::stop();
}

// Hands the frame time to the inner action's own step rather than computing a t of its own, so the
// inner elapsed time decides when a round ends.
void RepeatForever::step(float dt) {
  m_fElapsed += dt > 0 ? dt : 0.0f;  // negative or NaN frame times count as none
  m_pInner->step(dt);
  if (!m_pInner->isDone()) return;
  // Carry the overshoot into the next round; whole rounds skipped by a long frame are dropped.
  float d = std::max(m_pInner->getDuration(), FLT_EPSILON);
  // An inner action of 1 s that has reached 2.3 s is 1.3 s over; fmod leaves 0.3 s for the new
  // round. This must be read before the restart, which sets the inner elapsed time back to 0.
  float over = std::fmod(std::max(m_pInner->getElapsed() - m_pInner->getDuration(), 0.0f), d);
  m_pInner->startWithTarget(m_pTarget);
  m_pInner->step(over);
}

// ---- simple interval actions ----

DelayTime* DelayTime::create(float d) {
  DelayTime* a = new DelayTime();
  a->initWithDuration(d);
  return autoreleased(a);
}

Action* DelayTime::copy() const { return create(m_fDuration); }

MoveTo* MoveTo::create(float d, const Point& position) {
  MoveTo* a = new MoveTo();
  a->initWithDuration(d, position);
  return autoreleased(a);
}

bool MoveTo::initWithDuration(float d, const Point& position) {
  ActionInterval::initWithDuration(d);
  m_ptEnd = position;
  return true;
}

Action* MoveTo::copy() const { return create(m_fDuration, m_ptEnd); }

void MoveTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // Read at start rather than at creation, so a move placed later in a sequence leaves from
  // wherever the node then is.
  m_ptStart = target ? target->getPosition() : Point();
  m_ptDelta = m_ptEnd - m_ptStart;
}

void MoveTo::update(float t) {
  // Computed from the start position each time, so rounding does not build up over frames. A
  // position set by other code during the move is overwritten at the next update.
  if (m_pTarget) m_pTarget->setPosition(m_ptStart + m_ptDelta * t);
}

MoveBy* MoveBy::create(float d, const Point& delta) {
  MoveBy* a = new MoveBy();
  a->initWithDuration(d, delta);
  return autoreleased(a);
}

bool MoveBy::initWithDuration(float d, const Point& delta) {
  ActionInterval::initWithDuration(d);
  m_ptDelta = delta;
  return true;
}

Action* MoveBy::copy() const { return create(m_fDuration, m_ptDelta); }

// Here the delta is the given input and only the start is read from the node. Each restart
// measures from the new position, so a move by 10 repeated 3 times covers 30.
void MoveBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  m_ptStart = target ? target->getPosition() : Point();
}

void MoveBy::update(float t) {
  if (m_pTarget) m_pTarget->setPosition(m_ptStart + m_ptDelta * t);
}

ScaleTo* ScaleTo::create(float d, float s) { return create(d, s, s); }

ScaleTo* ScaleTo::create(float d, float sx, float sy) {
  ScaleTo* a = new ScaleTo();
  a->initWithDuration(d, sx, sy);
  return autoreleased(a);
}

bool ScaleTo::initWithDuration(float d, float sx, float sy) {
  ActionInterval::initWithDuration(d);
  m_fEndX = sx;
  m_fEndY = sy;
  return true;
}

Action* ScaleTo::copy() const { return create(m_fDuration, m_fEndX, m_fEndY); }

void ScaleTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // Without a target the start scales keep their old values, which update never uses because it
  // returns early too.
  if (!target) return;
  m_fStartX = target->getScaleX();
  m_fStartY = target->getScaleY();
}

void ScaleTo::update(float t) {
  if (!m_pTarget) return;
  m_pTarget->setScale(m_fStartX + (m_fEndX - m_fStartX) * t, m_fStartY + (m_fEndY - m_fStartY) * t);
}

ScaleBy* ScaleBy::create(float d, float s) { return create(d, s, s); }

ScaleBy* ScaleBy::create(float d, float sx, float sy) {
  ScaleBy* a = new ScaleBy();
  // The end scales set here last only until startWithTarget replaces them; the factors are kept
  // separately below.
  a->initWithDuration(d, sx, sy);
  a->m_fByX = sx;
  a->m_fByY = sy;
  return autoreleased(a);
}

// Copies the factors, because once started the end fields hold absolute scales for one particular
// node.
Action* ScaleBy::copy() const { return create(m_fDuration, m_fByX, m_fByY); }

void ScaleBy::startWithTarget(Node* target) {
  // The base call must come first, as it reads the start scale that the factors multiply. A node
  // at scale 2 with a factor of 1.5 ends at 3.
  ScaleTo::startWithTarget(target);
  m_fEndX = m_fStartX * m_fByX;
  m_fEndY = m_fStartY * m_fByY;
}

RotateTo* RotateTo::create(float d, float angle) {
  RotateTo* a = new RotateTo();
  a->initWithDuration(d, angle);
  return autoreleased(a);
}

bool RotateTo::initWithDuration(float d, float angle) {
  ActionInterval::initWithDuration(d);
  m_fDst = angle;
  return true;
}

Action* RotateTo::copy() const { return create(m_fDuration, m_fDst); }

// Turns the shorter way round. From 350 to 10 the raw difference is -340, below -180, so 360 is
// added and the node turns +20, ending at 370. The start angle is folded first, so a node at 725
// continues from 5.
void RotateTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  m_fStart = target ? std::fmod(target->getRotation(), 360.0f) : 0.0f;
  m_fDiff = std::fmod(m_fDst - m_fStart, 360.0f);
  if (m_fDiff > 180) m_fDiff -= 360;
  if (m_fDiff < -180) m_fDiff += 360;
}

void RotateTo::update(float t) {
  if (m_pTarget) m_pTarget->setRotation(m_fStart + m_fDiff * t);
}

RotateBy* RotateBy::create(float d, float angle) {
  RotateBy* a = new RotateBy();
  a->initWithDuration(d, angle);
  return autoreleased(a);
}

bool RotateBy::initWithDuration(float d, float angle) {
  ActionInterval::initWithDuration(d);
  m_fAngle = angle;
  return true;
}

Action* RotateBy::copy() const { return create(m_fDuration, m_fAngle); }

void RotateBy::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // The angle is not folded here, and update applies m_fAngle in full, so 720 makes two whole
  // turns.
  m_fStart = target ? target->getRotation() : 0.0f;
}

void RotateBy::update(float t) {
  if (m_pTarget) m_pTarget->setRotation(m_fStart + m_fAngle * t);
}

FadeTo* FadeTo::create(float d, uint8_t opacity) {
  FadeTo* a = new FadeTo();
  a->initWithDuration(d, opacity);
  return autoreleased(a);
}

bool FadeTo::initWithDuration(float d, uint8_t opacity) {
  ActionInterval::initWithDuration(d);
  m_cTo = opacity;
  return true;
}

Action* FadeTo::copy() const { return create(m_fDuration, m_cTo); }

void FadeTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // The start opacity comes from the node, so the fade begins without a jump.
  if (ColorOpacity* c = colorTarget(target)) m_cFrom = c->getOpacity();
}

void FadeTo::update(float t) {
  if (ColorOpacity* c = colorTarget(m_pTarget)) c->setOpacity(lerpByte(m_cFrom, m_cTo, t));
}

FadeIn* FadeIn::create(float d) {
  FadeIn* a = new FadeIn();
  a->initWithDuration(d);
  return autoreleased(a);
}

Action* FadeIn::copy() const { return create(m_fDuration); }

void FadeIn::update(float t) {
  // Runs from 0 whatever opacity the node has, so a half-visible node drops to transparent first.
  if (ColorOpacity* c = colorTarget(m_pTarget)) c->setOpacity(lerpByte(0, 255, t));
}

FadeOut* FadeOut::create(float d) {
  FadeOut* a = new FadeOut();
  a->initWithDuration(d);
  return autoreleased(a);
}

Action* FadeOut::copy() const { return create(m_fDuration); }

void FadeOut::update(float t) {
  // Likewise begins at full opacity, not at the node's current one.
  if (ColorOpacity* c = colorTarget(m_pTarget)) c->setOpacity(lerpByte(255, 0, t));
}

TintTo* TintTo::create(float d, uint8_t r, uint8_t g, uint8_t b) {
  TintTo* a = new TintTo();
  a->initWithDuration(d);
  a->m_tTo = Color3B(r, g, b);
  return autoreleased(a);
}

Action* TintTo::copy() const { return create(m_fDuration, m_tTo.r, m_tTo.g, m_tTo.b); }

void TintTo::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // The start colour is taken from the node; update then blends the three channels separately with
  // the same t.
  if (ColorOpacity* c = colorTarget(target)) m_tFrom = c->getColor();
}

void TintTo::update(float t) {
  if (ColorOpacity* c = colorTarget(m_pTarget))
    c->setColor(Color3B(lerpByte(m_tFrom.r, m_tTo.r, t), lerpByte(m_tFrom.g, m_tTo.g, t),
                        lerpByte(m_tFrom.b, m_tTo.b, t)));
}

Blink* Blink::create(float d, unsigned int times) {
  Blink* a = new Blink();
  a->initWithDuration(d, times);
  return autoreleased(a);
}

bool Blink::initWithDuration(float d, unsigned int times) {
  ActionInterval::initWithDuration(d);
  m_uTimes = times;
  return true;
}

Action* Blink::copy() const { return create(m_fDuration, m_uTimes); }

void Blink::startWithTarget(Node* target) {
  ActionInterval::startWithTarget(target);
  // Remembered so that stop can undo whichever half of a blink the node was left in.
  m_bOriginalVisible = target ? target->isVisible() : true;
}

void Blink::stop() {
  // Must come before the base stop, which clears m_pTarget.
  if (m_pTarget) m_pTarget->setVisible(m_bOriginalVisible);
  ActionInterval::stop();
}

void Blink::update(float t) {
  // Zero blinks must leave here, since the slice below divides by the count. Once the action is
  // done, visibility is left for stop to restore.
  if (!m_pTarget || m_uTimes == 0 || isDone()) return;
  // Each blink is a hidden half followed by a shown half.
  float slice = 1.0f / m_uTimes;
  // With 2 blinks a slice is 0.5: t = 0.6 is 0.1 into its slice, not past 0.25, so the node is
  // hidden; t = 0.8 is 0.3 in, so it is shown.
  float m = std::fmod(t, slice);
  m_pTarget->setVisible(m > slice / 2);
}

}  // namespace engine
