-- Handler calls from native code: call-back actions, scheduler entries, the message handler.
harness.suite("bridge", {
  { "call-back action in a sequence gets its node", function()
      local scene = Director:getInstance():getRunningScene() or Scene:create()
      if not Director:getInstance():getRunningScene() then Director:getInstance():runWithScene(scene) end
      local node = Node:create()
      scene:addChild(node)
      local got, count = nil, 0
      node:runAction(Sequence:create({ DelayTime:create(0.02),
        LuaCallFunc:create(function(...) count = select("#", ...); got = ... end) }))
      wait(4)
      check(count == 1, "one argument, got " .. count)
      check(rawequal(got, node), "the node itself")
      node:removeFromParentAndCleanup(true)
    end },
  { "scheduler entry gets the elapsed time until removed", function()
      local sched = Director:getInstance():getScheduler()
      local ticks, total = 0, 0
      local id = sched:scheduleScriptFunc(function(dt) ticks = ticks + 1; total = total + dt end, 0, false)
      wait(3)
      sched:unscheduleScriptEntry(id)
      local at = ticks
      wait(2)
      check(at >= 2 and ticks == at, "ticks " .. ticks)
      check(math.abs(total - ticks / 60) < 1e-4, "elapsed " .. total)
    end },
  { "handler errors reach __G__TRACKBACK__ and the game goes on", function()
      local sched = Director:getInstance():getScheduler()
      local id
      id = sched:scheduleScriptFunc(function() sched:unscheduleScriptEntry(id); error("tick failed") end, 0, false)
      wait(2)
      local errs = harness.trackbackErrors()
      check(errs[#errs] and errs[#errs]:find("tick failed", 1, true), "traceback saw the error")
    end },
})
