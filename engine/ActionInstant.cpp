/*
 * Actions that do their whole work in one update call, whatever value t has: they change a node's
 * visibility or position, detach it from its parent, or make a call. The factories hand back
 * autoreleased objects, so a caller that keeps one must retain it. Copies go through the same
 * factories with the stored parameters, and the node actions do nothing while no target is set.
 */
#include "engine/Action.h"
#include "engine/Node.h"

namespace engine {

namespace {
template <typename T>
T* autoreleased(T* obj) {
  obj->autorelease();
  return obj;
}
}  // namespace

Show* Show::create() { return autoreleased(new Show()); }
Action* Show::copy() const { return create(); }
void Show::update(float t) {
  if (m_pTarget) m_pTarget->setVisible(true);
}

Hide* Hide::create() { return autoreleased(new Hide()); }
Action* Hide::copy() const { return create(); }
void Hide::update(float t) {
  if (m_pTarget) m_pTarget->setVisible(false);
}

Place* Place::create(const Point& pos) {
  Place* a = new Place();
  a->m_ptPos = pos;
  return autoreleased(a);
}
Action* Place::copy() const { return create(m_ptPos); }
void Place::update(float t) {
  if (m_pTarget) m_pTarget->setPosition(m_ptPos);
}

RemoveSelf* RemoveSelf::create(bool cleanup) {
  RemoveSelf* a = new RemoveSelf();
  a->m_bCleanup = cleanup;
  return autoreleased(a);
}
Action* RemoveSelf::copy() const { return create(m_bCleanup); }
void RemoveSelf::update(float t) {
  if (m_pTarget) m_pTarget->removeFromParentAndCleanup(m_bCleanup);
}

CallFunc* CallFunc::create(Object* target, Member fn) {
  CallFunc* a = new CallFunc();
  a->m_pCallTarget = target;
  // The action holds its own reference to the call target until its destructor, so the object
  // outlives the wait before the call.
  safeRetain(target);
  a->m_pMember = fn;
  return autoreleased(a);
}

CallFunc* CallFunc::create(std::function<void()> fn) {
  CallFunc* a = new CallFunc();
  a->m_fnCall = std::move(fn);
  return autoreleased(a);
}

CallFunc::~CallFunc() { safeRelease(m_pCallTarget); }

Action* CallFunc::copy() const {
  // A call target selects the member form; without one the stored function is copied.
  if (m_pCallTarget) return create(m_pCallTarget, m_pMember);
  return create(m_fnCall);
}

void CallFunc::update(float t) { execute(); }

void CallFunc::execute() {
  if (m_pCallTarget && m_pMember) {
    (m_pCallTarget->*m_pMember)();
  } else if (m_fnCall) {
    auto fn = m_fnCall;  // the call may destroy this action
    fn();
  }
}

}  // namespace engine
