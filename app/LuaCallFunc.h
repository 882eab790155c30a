#pragma once
// An instant action that calls a script handler when a sequence reaches it, passing the
// target node when there is one.
#include "engine/Action.h"
#include "engine/script/BindingSupport.h"

class LuaCallFunc : public engine::ActionInstant {
 public:
  // Takes ownership of the handler reference (autoreleased; nullptr when creation fails).
  static LuaCallFunc* create(LUA_FUNCTION handler);
  ~LuaCallFunc() override;

  void update(float time) override;
  virtual void execute();
  // A copy is a plain instant action: it carries no handler.
  engine::Action* copy() const override;

  int getHandler() const { return m_nHandler; }

 protected:
  LuaCallFunc() = default;
  bool initWithHandler(int handler);

 private:
  int m_nHandler = 0;
};
