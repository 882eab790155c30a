-- Scenes built by scripts through the engine's bindings.
harness.suite("engine", {
  { "scene, colour layer and replace", function()
      local scene = Scene:create()
      local layer = LayerColor:create(Color4B(0, 128, 255, 255), 200, 100)
      scene:addChild(layer, 2, 42)
      Director:getInstance():replaceScene(scene)
      wait(2)
      check(rawequal(Director:getInstance():getRunningScene(), scene), "the new scene runs")
      check(rawequal(scene:getChildByTag(42), layer))
      layer:setOpacity(100)
      check(layer:getOpacity() == 100)
      local vis = Director:getInstance():getVisibleSize()
      check(vis.width >= 640 and vis.height >= 960, "a 640 x 960 region is visible")
    end },
  { "actions move a node over frames", function()
      local node = Node:create()
      Director:getInstance():getRunningScene():addChild(node)
      node:runAction(MoveTo:create(0.05, Point(100, 0)))
      wait(6)
      check(math.abs(node:getPositionX() - 100) < 1e-3, "x " .. node:getPositionX())
    end },
})
