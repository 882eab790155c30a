// The node tree: ordering, lifecycle notifications, cleanup and object lifetimes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Action.h"
#include "engine/Director.h"
#include "engine/MatrixStack.h"
#include "engine/Node.h"
#include "engine/Scheduler.h"

using namespace engine;

namespace {

std::vector<std::string> g_log;

// Records draws and lifecycle calls; knows whether its parent was running at each call.
class Probe : public Node {
 public:
  static Probe* create(const std::string& name) {
    Probe* p = new Probe(name);
    p->autorelease();
    return p;
  }
  explicit Probe(std::string name) : m_name(std::move(name)) {}
  ~Probe() override { g_log.push_back("delete " + m_name); }
  void draw() override { g_log.push_back(m_name); }
  void onEnter() override {
    Node::onEnter();
    g_log.push_back("enter " + m_name + parentState());
  }
  void onExit() override {
    g_log.push_back("exit " + m_name + parentState());
    Node::onExit();
  }
  void cleanup() override {
    g_log.push_back("cleanup " + m_name);
    Node::cleanup();
  }
  void update(float dt) override { g_log.push_back("update " + m_name); }

 private:
  std::string parentState() const {
    if (!getParent()) return "";
    return getParent()->isRunning() ? " (parent running)" : " (parent stopped)";
  }
  std::string m_name;
};

class NodeTree : public testing::Test {
 protected:
  void SetUp() override { g_log.clear(); }
  void TearDown() override {
    Director::getInstance()->reset();
    AutoreleasePool::current()->drain();
    g_log.clear();
  }
  std::vector<std::string> drawOrder(Node* root) {
    g_log.clear();
    root->visit();
    std::vector<std::string> out = g_log;
    g_log.clear();
    return out;
  }
};

using Names = std::vector<std::string>;

}  // namespace

TEST_F(NodeTree, ChildrenDrawByZThenArrivalAroundTheirParent) {
  Probe* parent = Probe::create("P");
  Probe* a = Probe::create("a");
  Probe* b = Probe::create("b");
  Probe* c = Probe::create("c");
  Probe* d = Probe::create("d");
  Probe* e = Probe::create("e");
  parent->addChild(a, 0);
  parent->addChild(b, -1);
  parent->addChild(c, 0);
  parent->addChild(d, 1);
  parent->addChild(e, -1);
  EXPECT_EQ(drawOrder(parent), (Names{"b", "e", "P", "a", "c", "d"}));
  // Re-sorting with the same z order moves a behind its equals.
  parent->reorderChild(a, 0);
  EXPECT_EQ(drawOrder(parent), (Names{"b", "e", "P", "c", "a", "d"}));
  // Moving across the parent's own draw.
  parent->reorderChild(d, -5);
  e->setZOrder(2);
  EXPECT_EQ(drawOrder(parent), (Names{"d", "b", "P", "c", "a", "e"}));
  // Hidden nodes draw nothing, children included.
  Probe* grandchild = Probe::create("g");
  c->addChild(grandchild);
  c->setVisible(false);
  EXPECT_EQ(drawOrder(parent), (Names{"d", "b", "P", "a", "e"}));
  EXPECT_EQ(parent->getChildren().size(), 5u);
  EXPECT_EQ(MatrixStack::current()->depth(), 1u);  // every push popped
}

TEST_F(NodeTree, TagsAndRefusedAdds) {
  Node* parent = Node::create();
  Node* a = Node::create();
  Node* b = Node::create();
  parent->addChild(a, 0, 7);
  parent->addChild(b, 0, 8);
  EXPECT_EQ(parent->getChildByTag(7), a);
  EXPECT_EQ(parent->getChildByTag(8), b);
  EXPECT_EQ(parent->getChildByTag(9), nullptr);
  // A node has one parent, and never becomes its own ancestor.
  Node* other = Node::create();
  other->addChild(a);
  EXPECT_EQ(a->getParent(), parent);
  a->addChild(parent);
  EXPECT_EQ(parent->getParent(), nullptr);
  parent->addChild(nullptr);
  parent->removeChildByTag(7);
  EXPECT_EQ(a->getParent(), nullptr);
  EXPECT_EQ(parent->getChildrenCount(), 1u);
  // Removing what is not a child changes nothing.
  parent->removeChild(a);
  parent->removeChild(other);
  EXPECT_EQ(parent->getChildrenCount(), 1u);
}

TEST_F(NodeTree, EnterRunsParentFirstAndExitRunsChildrenFirst) {
  Scene* scene = Scene::create();
  Probe* p = Probe::create("P");
  Probe* a = Probe::create("A");
  Probe* a1 = Probe::create("A1");
  Probe* b = Probe::create("B");
  p->addChild(a);
  a->addChild(a1);
  p->addChild(b);
  scene->addChild(p);
  Director::getInstance()->runWithScene(scene);
  EXPECT_EQ(g_log, (Names{"enter A1 (parent running)", "enter A (parent running)", "enter B (parent running)",
                          "enter P (parent running)"}));
  EXPECT_TRUE(a1->isRunning());
  g_log.clear();

  // Without cleanup: exit only; with cleanup: exit then cleanup, children included.
  a->retain();
  p->removeChild(a, false);
  EXPECT_EQ(g_log, (Names{"exit A (parent running)", "exit A1 (parent running)"}));
  EXPECT_FALSE(a->isRunning());
  EXPECT_FALSE(a1->isRunning());
  g_log.clear();
  p->addChild(a);
  EXPECT_EQ(g_log, (Names{"enter A1 (parent running)", "enter A (parent running)"}));
  a->release();
  g_log.clear();
  // A came back after B, so it now follows B.
  p->removeFromParentAndCleanup(true);
  EXPECT_EQ(g_log, (Names{"exit P (parent running)", "exit B (parent running)", "exit A (parent running)",
                          "exit A1 (parent running)", "cleanup P", "cleanup B", "cleanup A", "cleanup A1"}));
}

TEST_F(NodeTree, CleanupStopsActionsAndCallbacksOfTheWholeSubtree) {
  Scene* scene = Scene::create();
  Director::getInstance()->runWithScene(scene);
  Probe* p = Probe::create("P");
  Probe* child = Probe::create("C");
  p->addChild(child);
  scene->addChild(p);
  child->scheduleUpdate();
  int ticks = 0;
  child->schedule([&](float) { ++ticks; }, "tick");
  child->runAction(MoveBy::create(10, Point(10, 0)));
  Director::getInstance()->mainLoop(0.5f);
  EXPECT_EQ(ticks, 1);
  EXPECT_NEAR(child->getPositionX(), 0.5f, 1e-4f);

  // Removed without cleanup: paused, and back on re-entry where it stopped.
  p->retain();
  scene->removeChild(p, false);
  Director::getInstance()->mainLoop(0.5f);
  EXPECT_EQ(ticks, 1);
  EXPECT_NEAR(child->getPositionX(), 0.5f, 1e-4f);
  EXPECT_EQ(child->numberOfRunningActions(), 1u);
  scene->addChild(p);
  p->release();
  Director::getInstance()->mainLoop(0.5f);
  EXPECT_EQ(ticks, 2);
  EXPECT_NEAR(child->getPositionX(), 1.0f, 1e-4f);

  child->retain();  // to look at it after its parent is gone
  scene->removeChild(p, true);
  EXPECT_EQ(child->numberOfRunningActions(), 0u);
  EXPECT_FALSE(child->isUpdateScheduled());
  EXPECT_FALSE(child->isScheduled("tick"));
  child->release();
}

TEST_F(NodeTree, CallbacksOfANodeOffStageWaitForItToEnter) {
  Probe* n = Probe::create("N");
  n->retain();
  n->scheduleUpdate();
  n->runAction(MoveBy::create(1, Point(10, 0)));
  Director::getInstance()->mainLoop(0.5f);
  EXPECT_EQ(g_log, Names{});
  EXPECT_EQ(n->getPositionX(), 0);
  Scene* scene = Scene::create();
  Director::getInstance()->runWithScene(scene);
  scene->addChild(n);
  n->release();
  g_log.clear();
  Director::getInstance()->mainLoop(0.5f);
  EXPECT_EQ(g_log, Names{"update N"});
  EXPECT_NEAR(n->getPositionX(), 5, 1e-4f);
}

TEST_F(NodeTree, AutoreleasedNodesLiveAsLongAsSomeoneHoldsThem) {
  Director* director = Director::getInstance();
  Probe* kept = Probe::create("kept");
  Probe::create("dropped");
  Probe* retained = Probe::create("retained");
  retained->retain();
  Node* parent = Node::create();
  parent->retain();
  parent->addChild(kept);
  EXPECT_EQ(kept->retainCount(), 2u);
  director->mainLoop(0);  // the frame's pool drain
  EXPECT_EQ(g_log, Names{"delete dropped"});
  EXPECT_EQ(kept->retainCount(), 1u);
  g_log.clear();
  parent->removeChild(kept);
  EXPECT_EQ(g_log, (Names{"cleanup kept", "delete kept"}));
  g_log.clear();
  retained->release();
  EXPECT_EQ(g_log, Names{"delete retained"});
  g_log.clear();
  // Destroying a parent releases its children.
  parent->addChild(Probe::create("child"));
  director->mainLoop(0);
  EXPECT_EQ(g_log, Names{});
  parent->release();
  EXPECT_EQ(g_log, Names{"delete child"});
}

TEST_F(NodeTree, ReplacedSceneLeavesAfterTheFrameAndIsReleased) {
  Director* director = Director::getInstance();
  Scene* first = Scene::create();
  Probe* a = Probe::create("a");
  first->addChild(a);
  a->scheduleUpdate();
  director->runWithScene(first);
  Scene* second = Scene::create();
  Probe* b = Probe::create("b");
  second->addChild(b);
  director->replaceScene(second);
  EXPECT_EQ(director->getRunningScene(), first);
  g_log.clear();
  director->mainLoop(0.1f);
  EXPECT_EQ(director->getRunningScene(), second);
  // The old scene updates in that frame, then exits, is cleaned up and destroyed.
  EXPECT_EQ(g_log, (Names{"update a", "exit a (parent running)", "cleanup a", "enter b (parent running)", "delete a"}));
}

TEST_F(NodeTree, RemovingSiblingsFromACallbackIsSafe) {
  Scene* scene = Scene::create();
  Director::getInstance()->runWithScene(scene);
  // The first child's exit removes the second one: it exits once, is cleaned up and dies
  // once the walk over the children is done.
  struct Remover : Node {
    Node* victim = nullptr;
    void onExit() override {
      Node::onExit();
      if (victim && victim->getParent()) victim->removeFromParent();
    }
  };
  Node* holder = Node::create();
  scene->addChild(holder);
  Remover* r = new Remover();
  r->autorelease();
  Probe* victim = Probe::create("victim");
  r->victim = victim;
  holder->addChild(r);
  holder->addChild(victim);
  g_log.clear();
  holder->removeFromParent();
  AutoreleasePool::current()->drain();
  EXPECT_EQ(g_log, (Names{"exit victim (parent running)", "cleanup victim", "delete victim"}));
}

TEST_F(NodeTree, ASceneReplacedFromInsideItsOwnUpdateSurvivesTheCall) {
  Director* director = Director::getInstance();
  struct Replacer : Node {
    Scene* next = nullptr;
    float seen = -1;
    void update(float) override {
      Director::getInstance()->replaceScene(next);
      seen = getPositionX();  // still alive: the switch waits for the end of the frame's updates
    }
  };
  Scene* first = Scene::create();
  Replacer* r = new Replacer();
  r->autorelease();
  r->setPosition(3, 0);
  r->next = Scene::create();
  first->addChild(r);
  r->scheduleUpdate();
  director->runWithScene(first);
  Scene* second = r->next;
  director->mainLoop(0.1f);
  EXPECT_EQ(director->getRunningScene(), second);
  EXPECT_TRUE(second->isRunning());
}

TEST_F(NodeTree, AScheduledNodeIsHeldByTheSchedulerUntilCleanup) {
  Director* director = Director::getInstance();
  Scene* scene = Scene::create();
  director->runWithScene(scene);
  // Scheduled, then its only other holder (the frame's pool) lets go: it keeps updating.
  Probe* loose = Probe::create("loose");
  loose->scheduleUpdate();
  director->mainLoop(0.1f);
  EXPECT_EQ(g_log, Names{});  // not running: paused, but alive
  EXPECT_TRUE(loose->isUpdateScheduled());
  g_log.clear();
  loose->unscheduleUpdate();
  EXPECT_EQ(g_log, Names{"delete loose"});

  // A running node removed with cleanup goes as soon as its parent lets go.
  Probe* child = Probe::create("child");
  scene->addChild(child);
  child->scheduleUpdate();
  director->mainLoop(0.1f);
  g_log.clear();
  child->removeFromParent();
  EXPECT_EQ(g_log, (Names{"exit child (parent running)", "cleanup child", "delete child"}));
}
