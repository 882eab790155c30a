// The retaining array: references held per element, refused indices, and its script face.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Array.h"
#include "engine/Node.h"
#include "engine/script/LuaEngine.h"

using namespace engine;

namespace {
// Writes to the log when it is destroyed, so a test can see exactly which call dropped the last
// reference. The log is a plain pointer and must outlive every object, including those that go
// only when the pool drains.
struct Tracked : Object {
  std::vector<std::string>* log;
  std::string name;
  Tracked(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
  ~Tracked() override { log->push_back("delete " + name); }
};
}  // namespace

TEST(Array, HoldsOneReferencePerElementAndGivesItBackOnRemoval) {
  std::vector<std::string> log;
  Tracked* a = new Tracked(&log, "a");
  Tracked* b = new Tracked(&log, "b");
  Tracked* c = new Tracked(&log, "c");
  Array* arr = Array::createWithCapacity(4);
  arr->retain();
  arr->addObject(a);
  arr->addObject(c);
  // Index 1 moves c up, so the order becomes a, b, c. The next insertion uses an index equal to
  // the count, which is accepted as an append and gives a, b, c, a.
  arr->insertObject(b, 1);
  arr->insertObject(a, 3);  // at the end, a second appearance
  // From here the array's references alone keep the objects alive, so each later deletion is
  // caused by the array.
  for (Tracked* t : {a, b, c}) t->release();
  ASSERT_TRUE(log.empty());
  ASSERT_EQ(arr->count(), 4u);
  EXPECT_EQ(arr->objectAtIndex(0), a);
  EXPECT_EQ(arr->objectAtIndex(1), b);
  EXPECT_EQ(arr->objectAtIndex(2), c);
  EXPECT_EQ(arr->lastObject(), a);
  // One reference for each appearance, so removing the first leaves a alive through the second.
  EXPECT_EQ(a->retainCount(), 2u);
  EXPECT_EQ(arr->indexOfObject(c), 2u);
  EXPECT_TRUE(arr->containsObject(b));

  arr->removeObject(a);  // the first appearance only
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(arr->objectAtIndex(0), b);
  // The array is b, c, a here, and b has no other holder, so it is deleted at once.
  arr->removeObjectAtIndex(0);
  EXPECT_EQ(log, std::vector<std::string>{"delete b"});
  EXPECT_FALSE(arr->containsObject(b) || arr->containsObject(nullptr));
  EXPECT_EQ(arr->indexOfObject(b), Array::kNotFound);
  // Turns c, a into a, c, which makes c the one that removeLastObject deletes.
  arr->exchangeObjectAtIndex(0, 1);
  EXPECT_EQ(arr->objectAtIndex(0), a);
  arr->removeLastObject();
  EXPECT_EQ(log, (std::vector<std::string>{"delete b", "delete c"}));
  // Gives back only the reference the test took; the creation reference is still in the pool, so a
  // lives until the drain.
  arr->release();
  AutoreleasePool::current()->drain();  // the array's end releases the rest
  EXPECT_EQ(log, (std::vector<std::string>{"delete b", "delete c", "delete a"}));
}

TEST(Array, OutOfRangeIndicesAndNullsChangeNothing) {
  std::vector<std::string> log;
  Tracked* a = new Tracked(&log, "a");
  Array* arr = Array::create();
  arr->addObject(a);
  arr->addObject(nullptr);
  // Only an index up to the count is accepted, and the count is 1, so 5 is refused without taking
  // a reference.
  arr->insertObject(a, 5);
  arr->insertObject(nullptr, 0);
  arr->removeObjectAtIndex(1);
  arr->removeObjectAtIndex(Array::kNotFound);
  arr->exchangeObjectAtIndex(0, 1);
  arr->removeObject(nullptr);
  EXPECT_EQ(arr->count(), 1u);
  EXPECT_EQ(arr->objectAtIndex(1), nullptr);
  EXPECT_EQ(arr->objectAtIndex(Array::kNotFound), nullptr);
  // The test's reference and the array's one: none of the refused calls added or dropped any.
  EXPECT_EQ(a->retainCount(), 2u);
  EXPECT_GE(Array::createWithCapacity(Array::kNotFound)->capacity(), 0u);  // a huge hint is only a hint
  arr->removeAllObjects();
  EXPECT_EQ(arr->lastObject(), nullptr);
  arr->removeLastObject();
  // Clearing the array gave up its reference, so this release is the last and deletes a before the
  // pool drains.
  a->release();
  EXPECT_EQ(log, std::vector<std::string>{"delete a"});
  AutoreleasePool::current()->drain();
}

TEST(Array, ScriptsUseTheArrayAndItKeepsTheirNodes) {
  LuaEngine* engine = LuaEngine::defaultEngine();
  lua_State* L = engine->getLuaState();
  int top = lua_gettop(L);
  // Inserting n2 at index 0 makes the order n2, n1. That gives tag 2 for the first element, index
  // 1 for n1, and nothing at index 2, which is one past the end.
  ASSERT_EQ(engine->executeString(
                "arr = Array:create() arr:retain()\n"
                "local n1, n2 = Node:create(), Node:create()\n"
                "n1:setTag(1) n2:setTag(2)\n"
                "arr:addObject(n1) arr:insertObject(n2, 0)\n"
                "first = tolua.cast(arr:objectAtIndex(0), 'Node'):getTag()\n"
                "same = rawequal(arr:lastObject(), n1)\n"
                "idx = arr:indexOfObject(n1)\n"
                "past = arr:objectAtIndex(2)\n"
                "has = arr:containsObject(n2)\n"),
            0);
  AutoreleasePool::current()->drain();  // the nodes' creation references go
  // Only the array holds the nodes now, so reading n1's tag shows it survived. Index 0 is then
  // removed and index 7 ignored, which leaves one element.
  ASSERT_EQ(engine->executeString(
                "alive = tolua.cast(arr:objectAtIndex(1), 'Node'):getTag()\n"
                "arr:removeObjectAtIndex(0) arr:removeObjectAtIndex(7)\n"
                "left = arr:count()\n"
                "arr:release() arr = nil\n"),
            0);
  // An unset global reads as 0, and none of the expected numbers is 0, so a script variable that
  // was never assigned fails its check.
  auto num = [&](const char* name) {
    lua_getglobal(L, name);
    double v = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return v;
  };
  // Lua counts both nil and false as false, so this also works for the result of an index past the
  // end.
  auto truth = [&](const char* name) {
    lua_getglobal(L, name);
    bool v = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return v;
  };
  EXPECT_EQ(num("first"), 2);
  EXPECT_TRUE(truth("same"));
  EXPECT_EQ(num("idx"), 1);
  EXPECT_FALSE(truth("past"));
  EXPECT_TRUE(truth("has"));
  EXPECT_EQ(num("alive"), 1);
  EXPECT_EQ(num("left"), 1);
  // Both scripts and all the reads must leave the Lua stack at the height it had at the start.
  EXPECT_EQ(lua_gettop(L), top);
}
