-- The first steps, shown with the highlight mask: a tap anywhere continues (the mask calls
-- the global endGuide), then everything but the bag is dimmed and only touches on the bag
-- get through until the gem has been moved.
local L = require "game.layout"
local Hud = require "game.hud"

local Tutorial = { step = 0 }

local mask = nil

function Tutorial.start(scene)
  if not TLMaskLayer then
    Hud.set("mask", "na", "no highlight mask in this build")
    return
  end
  mask = TLMaskLayer:sharedTLMaskLayer()
  scene:addChild(mask, 30)
  mask:resetMaskLayer()
  mask:setIsMaskScene(true)
  mask:setIsClickToContinue(true)
  Tutorial.step = 1
  game.log("tutorial step 1: tap to continue")
  Hud.set("mask", "waiting", "step 1: tap to continue")
end

-- Called by the mask for a tap while click-to-continue is on.
function endGuide()
  if Tutorial.step ~= 1 then return end
  Tutorial.step = 2
  mask:setIsClickToContinue(false)
  mask:setIsClickTest(true)
  local b = L.bag
  mask:appendHighlightRect(Rect(b.x, b.y, b.width, b.height), Color4B(255, 255, 255, 255))
  mask:renderMaskSprite(0, 0, 0, 170)
  -- Taps outside the bag are swallowed; the script still hears where they went.
  mask:setHitTestEnable(true)
  mask:appendHitTestRect(Rect(0, L.field.y, L.width, L.field.rows * L.field.tile))
  mask:setHitTestFuncCallback(function(inside)
    if inside then game.log("tutorial: the town is dimmed; move the gem first") end
  end)
  game.log("tutorial step 2: move the gem")
  Hud.set("mask", "waiting", "step 2: the bag highlighted")
end

-- The bag reports a move: the tutorial ends and the mask goes away.
function Tutorial.moved(item)
  if Tutorial.step ~= 2 or item ~= "gem" then return end
  Tutorial.step = 3
  mask:resetMaskLayer()
  mask:resetHitTest()
  game.log("tutorial finished")
  Hud.set("mask", "ok", "continue, highlight, click test, finished")
end

return Tutorial
