// Reference counts and autorelease pools.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Object.h"

using namespace engine;

namespace {

std::vector<std::string> g_log;

// The destructor logs the name, so g_log shows the order in which objects die. An heir is held by
// the one reference that new gave it, and its dying owner passes that reference to the current
// pool.
struct Tracked : Object {
  explicit Tracked(std::string n, Tracked* heir = nullptr) : name(std::move(n)), next(heir) {}
  ~Tracked() override {
    g_log.push_back(name);
    // Handing a last object to the pool while being destroyed, as owners of children do.
    if (next) next->autorelease();
  }
  std::string name;
  Tracked* next;
};

}  // namespace

TEST(Objects, PoolsReleaseOnceEachInOrderOfArrival) {
  g_log.clear();
  AutoreleasePool* outer = AutoreleasePool::current();
  {
    AutoreleasePool inner;
    EXPECT_EQ(AutoreleasePool::current(), &inner);
    Tracked* a = new Tracked("a");
    Tracked* b = new Tracked("b");
    a->autorelease();
    b->autorelease();
    // The extra reference takes b to two, so the drain brings it to one and only a dies.
    b->retain();
    EXPECT_TRUE(inner.contains(a));
    EXPECT_FALSE(outer->contains(a));
    inner.drain();
    EXPECT_EQ(g_log, std::vector<std::string>{"a"});
    EXPECT_EQ(b->retainCount(), 1u);
    // Autoreleased twice: released twice.
    b->retain();
    b->autorelease();
    // Two references meet two pool entries, so one drain takes b from two to zero.
    b->autorelease();
    inner.drain();
    EXPECT_EQ(g_log, (std::vector<std::string>{"a", "b"}));
  }
  EXPECT_EQ(AutoreleasePool::current(), outer);
}

TEST(Objects, ObjectsAutoreleasedDuringADrainWaitForTheNextOneOrThePoolsEnd) {
  g_log.clear();
  {
    AutoreleasePool pool;
    Tracked* heir = new Tracked("heir");
    (new Tracked("parent", heir))->autorelease();
    // Destroying parent autoreleases heir in the middle of this drain; heir joins the pool but is
    // not released in the same pass.
    pool.drain();
    EXPECT_EQ(g_log, std::vector<std::string>{"parent"});
    EXPECT_TRUE(pool.contains(heir));
    // The last ones arrive while the pool itself goes away; they still die.
    Tracked* last = new Tracked("last");
    (new Tracked("before last", last))->autorelease();
  }
  // heir was already waiting when the pool ended, so it goes before the pair added later.
  EXPECT_EQ(g_log, (std::vector<std::string>{"parent", "heir", "before last", "last"}));
}

TEST(Objects, IdentityAndNodeType) {
  Object a, b;
  EXPECT_NE(a.getObjectId(), b.getObjectId());
  EXPECT_EQ(a.getNodeType(), 999);
  EXPECT_EQ(a.getInstanceName(), "");
  a.setInstanceName("btn_ok");
  EXPECT_EQ(a.getInstanceName(), "btn_ok");
  EXPECT_EQ(a.retainCount(), 1u);
}
