#pragma once
// Runs actions on their targets, stepped by the scheduler once a frame. A target is retained
// while it has actions, and every running action is retained by the manager.
#include <cstddef>
#include <unordered_map>
#include <vector>

namespace engine {

class Action;
class Node;

class ActionManager {
 public:
  ActionManager() = default;
  ~ActionManager();
  ActionManager(const ActionManager&) = delete;
  ActionManager& operator=(const ActionManager&) = delete;

  // Starts the action on the target (an action runs on one target at a time).
  void addAction(Action* action, Node* target, bool paused);
  void removeAllActions();
  void removeAllActionsFromTarget(Node* target);
  void removeAction(Action* action);
  void removeActionByTag(int tag, Node* target);
  Action* getActionByTag(int tag, Node* target) const;
  unsigned int numberOfRunningActionsInTarget(Node* target) const;
  void pauseTarget(Node* target);
  void resumeTarget(Node* target);

  void update(float dt);

 private:
  struct Element {
    Node* target;
    std::vector<Action*> actions;
    bool paused;
  };
  Element* find(Node* target) const;
  void removeAt(Element* e, size_t index);
  void dropIfEmpty(Element* e);

  std::vector<Element*> m_vecElements;  // in order of first action
  std::unordered_map<Node*, Element*> m_mapElements;
  std::unordered_map<Action*, Element*> m_mapOwner;  // every running action
};

}  // namespace engine
