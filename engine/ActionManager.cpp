/*
 * Keeps one Element per target with that target's actions in the order they were added, plus maps
 * from target and from action to the Element. The list and both maps must change together, since
 * the frame update uses them to tell whether an action is still running. Each frame steps the
 * actions, then stops and removes those that are done. Removing an action by any other route
 * releases it without calling its stop.
 */
#include "engine/ActionManager.h"

#include <algorithm>

#include "engine/Action.h"
#include "engine/Log.h"
#include "engine/Node.h"

namespace engine {

ActionManager::~ActionManager() { removeAllActions(); }

ActionManager::Element* ActionManager::find(Node* target) const {
  auto it = m_mapElements.find(target);
  return it == m_mapElements.end() ? nullptr : it->second;
}

void ActionManager::addAction(Action* action, Node* target, bool paused) {
  if (!action || !target) return;
  if (m_mapOwner.count(action)) {
    log("ActionManager::addAction: the action is already running");
    return;
  }
  Element* e = find(target);
  if (!e) {
    // The paused argument counts only for a new Element; an action added to a known target follows
    // the state that target already has.
    e = new Element{target, {}, paused};
    target->retain();
    m_vecElements.push_back(e);
    m_mapElements[target] = e;
  }
  action->retain();
  e->actions.push_back(action);
  m_mapOwner[action] = e;
  // Started last, when the lists and maps already know the action.
  action->startWithTarget(target);
}

// Can leave the Element empty, so callers follow it with dropIfEmpty.
void ActionManager::removeAt(Element* e, size_t index) {
  Action* a = e->actions[index];
  e->actions.erase(e->actions.begin() + index);
  m_mapOwner.erase(a);
  a->release();
}

void ActionManager::dropIfEmpty(Element* e) {
  if (!e->actions.empty()) return;
  m_mapElements.erase(e->target);
  m_vecElements.erase(std::find(m_vecElements.begin(), m_vecElements.end(), e));
  // The target pointer is saved because e is deleted before the target is released.
  Node* target = e->target;
  delete e;
  target->release();  // may destroy the target, which calls back into removeAllActionsFromTarget
}

void ActionManager::removeAllActions() {
  while (!m_vecElements.empty()) removeAllActionsFromTarget(m_vecElements.front()->target);
}

void ActionManager::removeAllActionsFromTarget(Node* target) {
  Element* e = find(target);
  if (!e) return;
  std::vector<Action*> actions;
  actions.swap(e->actions);
  // All owner entries go before the first release, because a release may run a destructor that
  // calls the manager.
  for (Action* a : actions) m_mapOwner.erase(a);
  for (Action* a : actions) a->release();
  dropIfEmpty(e);
}

void ActionManager::removeAction(Action* action) {
  auto owner = m_mapOwner.find(action);
  if (owner == m_mapOwner.end()) return;
  Element* e = owner->second;
  auto it = std::find(e->actions.begin(), e->actions.end(), action);
  if (it != e->actions.end()) {
    removeAt(e, it - e->actions.begin());
    dropIfEmpty(e);
  }
}

// Removes only the first action with this tag; later ones keep running.
void ActionManager::removeActionByTag(int tag, Node* target) {
  Element* e = find(target);
  if (!e) return;
  for (size_t i = 0; i < e->actions.size(); ++i) {
    if (e->actions[i]->getTag() == tag) {
      removeAt(e, i);
      dropIfEmpty(e);
      return;
    }
  }
}

Action* ActionManager::getActionByTag(int tag, Node* target) const {
  Element* e = find(target);
  if (!e) return nullptr;
  for (Action* a : e->actions)
    if (a->getTag() == tag) return a;
  return nullptr;
}

unsigned int ActionManager::numberOfRunningActionsInTarget(Node* target) const {
  Element* e = find(target);
  return e ? static_cast<unsigned int>(e->actions.size()) : 0;
}

void ActionManager::pauseTarget(Node* target) {
  // A target without actions has no Element, so pausing it has no effect on actions added later.
  if (Element* e = find(target)) e->paused = true;
}

void ActionManager::resumeTarget(Node* target) {
  if (Element* e = find(target)) e->paused = false;
}

void ActionManager::update(float dt) {
  // Work on snapshots: actions may start, stop or destroy targets while they step. Only the
  // actions running when the frame began are stepped, and each only while still running.
  std::vector<Node*> targets;
  targets.reserve(m_vecElements.size());
  for (Element* e : m_vecElements) {
    // Holds the target so that the pointer stays valid even if a step removes its last action.
    e->target->retain();
    targets.push_back(e->target);
  }
  for (Node* target : targets) {
    Element* e = find(target);
    if (!e || e->paused) continue;
    std::vector<Action*> actions = e->actions;
    for (Action* a : actions) a->retain();
    for (Action* a : actions) {
      // Looked up again for each action, since the previous step may have deleted or paused the
      // Element.
      e = find(target);
      if (!e || e->paused) break;
      auto owner = m_mapOwner.find(a);
      if (owner == m_mapOwner.end() || owner->second != e) continue;  // stopped meanwhile
      a->step(dt);
      // An action stopped during its own step is not asked whether it is done: asking may
      // run an end callback of an action that was cancelled.
      owner = m_mapOwner.find(a);
      if (owner == m_mapOwner.end()) continue;
      if (!a->isDone()) continue;
      a->stop();
      removeAction(a);  // no-op if the action already took itself out
    }
    // The snapshot's references go only now, so an action removed during its own step lives until
    // that step has returned.
    for (Action* a : actions) a->release();
  }
  for (Node* target : targets) target->release();
}

}  // namespace engine
