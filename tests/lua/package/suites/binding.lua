-- Conventions of the generated binding, seen from scripts.
harness.suite("binding", {
  { "argument errors name the function and the argument", function()
      checkError(getPlatform, "error in function 'getPlatform'", 1)
      checkError(getPlatform, "argument #1 is 'number'", 1)
      checkError(function() return LuaCallFunc:create(nil) end, "error in function 'create'")
      checkError(function() CNetReceiver:SharedNetReceiver():SetMsgHook(nil) end, "error in function 'SetMsgHook'")
      checkError(function() CNetReceiver:SharedNetReceiver():SetMsgHook(5) end, "'LUA_FUNCTION' expected")
    end },
  { "value arguments may not be nil; fields check their type", function()
      local node = Node:create()
      checkError(function() node:setPosition(nil) end, "error in function 'setPosition'")
      checkError(function() node:setContentSize(nil) end, "error in function 'setContentSize'")
      local p = Point(1, 2)
      checkError(function() p.x = {} end, "invalid type in variable assignment")
      p.x = "5"  -- a numeric string is a number
      check(p.x == 5)
    end },
  { "overloads: the last registered is tried first, then the earlier ones", function()
      local node = Node:create()
      node:setPosition(3, 4)
      node:setPosition(Point(5, 6))
      check(node:getPositionX() == 5 and node:getPositionY() == 6)
      checkError(function() node:setPosition("x", {}) end, "error in function 'setPosition'")
    end },
  { "a number is accepted where a string is declared", function()
      check(FileUtils:getInstance():isFileExist(12) == false)
    end },
  { "constants", function()
      check(TL_WINDOW_SCROLL == 577 and TL_EVENT_DESTORY == 18 and TL_EVENT_RESULT_NOT_SET_EVENT == -1)
      check(Image.kAlignCenter == 51 and Image.kAlignTopLeft == 17 and kAlignCenter == nil)
    end },
  { "the 31 classes, each inheriting what its base offers and no more", function()
      local classes = {
        {"Image"}, {"TLFontTex"}, {"TLLabelRichTex", "NodeRGBA"}, {"TLRichTexVerbatim", "TLLabelRichTex"},
        {"TLRunningScene", "Scene"}, {"AssetsManager"}, {"MovieClip", "NodeRGBA"}, {"ClipNode", "Node"},
        {"MCFrame", "ClipNode"}, {"MCLoader", "Object"}, {"MainSceneRoleMC", "Node"}, {"CNetMsg", "Object"},
        {"CNetReceiver"}, {"CNetSender"}, {"CHttpDownloader", "Object"}, {"AudioEngine"},
        {"TLMaskLayer", "Layer"}, {"TLWindow", "Object"}, {"TLWindowManager", "Layer"},
        {"TLDropDragHelper", "Object"}, {"TLTimeLineManager", "Object"}, {"LuaCallFunc", "ActionInstant"},
        {"TLMoveToEx", "ActionInterval"}, {"TLMoveObject", "Object"}, {"TLModel", "SpriteBatchNode"},
        {"ParticleSystem", "Node"}, {"ParticleSystemManager"}, {"TLTweenTarget", "Object"},
        {"TLTweenMgr", "Object"}, {"IShare"}, {"CShare"},
      }
      check(#classes == 31)
      for _, c in ipairs(classes) do
        local class, base = _G[c[1]], c[2] and _G[c[2]]
        check(type(class) == "table", c[1] .. " is registered")
        for k, v in pairs(base or {}) do
          if type(k) == "string" and type(v) == "function" and not k:match("^__") and k ~= "tolua_ubox" then
            check(class[k] ~= nil, c[1] .. " inherits " .. k .. " from " .. c[2])
          end
        end
        if c[2] == "Object" or not c[2] then check(class.addChild == nil, c[1] .. " is no node") end
      end
    end },
  { "launch globals", function()
      check(getPlatform() == "android")
      check(type(getPackageVersion()) == "number")
      check(getLogString():find("x: ", 1, true), "the launch line is in the log")
    end },
  { "a destroyed node's proxy raises instead of touching freed memory", function()
      local scene = Director:getInstance():getRunningScene()
      local layer = Layer:create()
      scene:addChild(layer)
      layer:removeFromParentAndCleanup(true)
      wait(1)
      checkError(function() return layer:getTag() end, "invalid 'self' in function 'getTag'")
      checkError(function() layer:setTouchEnabled(true) end, "invalid 'self' in function 'setTouchEnabled'")
    end },
  { "rectangles and points come back as copies", function()
      local node = Node:create()
      node:setContentSize(Size(30, 40))
      local r = node:boundingBox()
      r.size = Size(1, 1)
      local p = node:getPosition()
      p.x = 50
      check(node:boundingBox().size.width == 30 and node:getPositionX() == 0)
    end },
})
