-- The animation loader (index and frame list made by kivo-anim), and the animation and
-- character classes on top of it where this build has them: movie clips, role clips,
-- models, moving objects and node tweens. What the build lacks reports "na".
local Hud = require "game.hud"

local Clips = {}

function Clips.loadAnimations()
  local loader = MCLoader:sharedMCLoader()
  loader:loadIndexFile("anim/index", "anim/frames")
  local button = loader:getSymbol("button")
  local spin = loader:getSymbol("coin_spin")
  local gem = loader:loadSpriteFrame("gem")
  local slot = loader:loadSpriteFrame("slot")
  local ok = button ~= nil and spin ~= nil and gem ~= nil and slot ~= nil
  Hud.set("anim", ok and "ok" or "failed",
    string.format("symbols %s, frames %s", (button and spin) and "found" or "missing", (gem and slot) and "found" or "missing"))
  return ok
end

-- The classes that arrive with later builds: each gets its row.
function Clips.extras(scene)
  if not MovieClip then
    Hud.set("movieclip", "na", "no movie clip in this build")
  end
  if not MainSceneRoleMC then
    Hud.set("roleclip", "na", "no role clip in this build")
  end
  if not TLModel or not TLMoveObject then
    Hud.set("model", "na", "no model or moving object in this build; walkers use engine actions")
  end
  if not TLTweenMgr then
    Hud.set("tween", "na", "no node tweens in this build")
  end
end

-- Node tweens: the manager runs from the scheduler; a target wraps a getter and a setter of
-- numbered properties, here the position and opacity of a node.
local EASE = { QUAD_OUT = 19, BACK_OUT = 22, SINE_INOUT = 35 }
local X, Y, ALPHA, SCALE = 1, 2, 3, 4
local tweens = nil

local function nodeTarget(node)
  return TLTweenTarget:create(function(property)
    if property == X then return node:getPositionX() end
    if property == Y then return node:getPositionY() end
    if property == ALPHA then return getNodeAlpha(node) end
    return node:getScale()
  end, function(property, value)
    if property == X then node:setPositionX(value)
    elseif property == Y then node:setPositionY(value)
    elseif property == ALPHA then setNodeAlpha(node, value)
    else node:setScale(value) end
  end)
end

function Clips.tweens()
  if not TLTweenMgr then return nil end
  if not tweens then
    tweens = TLTweenMgr:create(true)
    tweens:retain()
  end
  return tweens
end

-- A label that rises and fades out over the given point: the reward of the chest.
function Clips.popup(parent, node, x, y)
  local m = Clips.tweens()
  if not m then return false end
  node:setPosition(x, y)
  parent:addChild(node, 8)
  local target = nodeTarget(node)
  local passes = 0
  local function ended(id, remaining)
    passes = passes + 1
    if passes == 2 then
      game.log("tween: the popup rose and faded (ids %d)", id)
      node:removeFromParentAndCleanup(true)
      Hud.set("tween", "ok", "rise and fade, eased")
    end
  end
  local rise = m:fromTo(EASE.QUAD_OUT, target, Y, 0, 0.8, 0, y, y + 70, 1, ended)
  local fade = m:fromTo(EASE.SINE_INOUT, target, ALPHA, 0.4, 0.5, 0, 255, 0, 1, ended)
  game.log("tween: popup tweens %d and %d", rise, fade)
  return rise ~= 0 and fade ~= 0
end

return Clips
