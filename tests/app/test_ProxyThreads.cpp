// A tracked object whose last reference goes on another thread leaves the interpreter alone.
#include <thread>

#include "engine/Object.h"
#include "engine/script/BindingSupport.h"
#include "tests/app/ScriptTestSupport.h"

using testsupport::ScriptTest;

class ProxyThreadTest : public ScriptTest {};

TEST_F(ProxyThreadTest, ReleaseOffTheMainThreadDoesNotTouchTheInterpreter) {
  auto* obj = new engine::Object();
  engine_->getLuaStack()->pushObject(obj, "Object");
  lua_setglobal(L, "p");
  int tracked = engine::trackedProxyCount(L);
  std::thread([obj] { obj->release(); }).join();
  EXPECT_TRUE(testsupport::logged("released off the main thread"));
  EXPECT_EQ(engine::trackedProxyCount(L), tracked);
  run("p = nil");
}
