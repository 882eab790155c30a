-- The example game: one screen of a role-playing client. Every service the game leans on
-- reports to the status panel and to the log ("example: check <name> <state>: <detail>").
local L = require "game.layout"
local Hud = require "game.hud"
local Field = require "game.field"
local Checks = require "game.checks"
local Online = require "game.online"
local Story = require "game.story"
local Art = require "game.art"

local director = Director:getInstance()
local scheduler = director:getScheduler()

local scene = (TLRunningScene and TLRunningScene:create()) or Scene:create()
scene:addChild(LayerColor:create(Color4B(L.background[1], L.background[2], L.background[3], 255)), -10)

-- The window manager, where this build has one, delivers network messages and advances time
-- lines every frame; it must stay in the running scene.
local function addWindowManager()
  if not TLWindowManager then return false end
  local get = TLWindowManager.SharedTLWindowManager
  local ok, manager = pcall(get, TLWindowManager)
  if not ok or not manager then
    game.log("no window manager: %s", tostring(manager))
    return false
  end
  scene:addChild(manager, 20)
  return true
end
local hasDispatch = addWindowManager()

-- The window manager hands the back key to the game's quit dialog.
function openQuitWindow()
  game.log("quit window asked for")
end

Field.build(scene)
Hud.topBar(scene)
Hud.panel(scene)
Checks.rows(scene)
Hud.row(scene, "actions", "Actions")
Hud.row(scene, "scheduler", "Scheduler")
Hud.row(scene, "timeline", "Time line")
Hud.row(scene, "network", "Game server")
Hud.row(scene, "download", "Downloader")
Hud.row(scene, "touch", "Touch and keys")

director:runWithScene(scene)

-- Actions: the chest blinks for attention, then a script call-back closes the sequence.
Field.chest:runAction(Sequence:create({
  Blink:create(0.4, 2), Show:create(),
  LuaCallFunc:create(function(target)
    Hud.set("actions", "ok", "move, fade, blink, call-back")
  end),
}))

-- A scheduler entry animates the hero's walk, swapping its two frames.
local ticks = 0
scheduler:scheduleScriptFunc(function(dt)
  ticks = ticks + 1
  Field.hero:setDisplayFrame(Art.frame("hero" .. ticks % 2))
  if ticks == 3 then Hud.set("scheduler", "ok", "walk frames every 0.2 s") end
end, 0.2, false)

-- Touch and keys: a full-screen layer; tapping the chest opens it, the back key is noted.
local touch = Layer:create()
scene:addChild(touch, 10)
touch:setTouchEnabled(true)
touch:setKeypadEnabled(true)
local input = { chest = nil, back = false }
local function inputState()
  if input.chest and input.back then
    Hud.set("touch", "ok", string.format("chest at %d, %d; back key", input.chest[1], input.chest[2]))
  elseif input.chest then
    Hud.set("touch", "waiting", "chest opened; press back")
  end
end
if touch.registerScriptTouchHandler then
  touch:registerScriptTouchHandler(function(phase, x, y)
    if phase == "began" then return Field.hitsChest(x, y) end
    if phase == "ended" and Field.hitsChest(x, y) and not input.chest then
      Field.openChest()
      AudioEngine:getInstance():playEffect("sounds/chest.ogg")
      input.chest = { x, y }
      game.log("chest opened by a tap at %d, %d", x, y)
      inputState()
    end
    return true
  end)
  touch:registerScriptKeypadHandler(function(key)
    game.log("key %s", key)
    if key == "backClicked" then
      input.back = true
      inputState()
    end
  end)
  Hud.set("touch", "waiting", "tap the chest")
else
  Hud.set("touch", "na", "no script touch handler")
end

Checks.run()
Hud.status:set(Checks.welcome or "offline")
Story.start(hasDispatch)
Online.connect(hasDispatch)
Online.download()
game.log("started: %s", tostring(Checks.welcome))
