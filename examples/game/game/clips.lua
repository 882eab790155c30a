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

-- A movie-clip button: the "button" symbol shows frame 0 up and frame 1 pressed; the caller
-- gets the clip node (for its window) or nil where the build has no movie clips.
function Clips.button(parent, x, y, caption)
  if not MovieClip then return nil end
  local clip = MovieClip:createWithName("button")
  if not clip then
    Hud.set("movieclip", "failed", "the button symbol did not load")
    return nil
  end
  clip:setPosition(x, y)
  parent:addChild(clip, 1)
  if caption then
    local box = clip.mcBoundingBox
    caption:setPosition(box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2)
    clip:addChild(caption, 10)
  end
  clip:play(0, 0)
  local handle = { node = clip }
  function handle.press(down) clip:play(down and 1 or 0, 0) end
  return handle
end

-- A looping clip: the bag's spinning coin, reporting each pass once.
function Clips.spin(parent, x, y)
  if not MovieClip then return nil end
  local clip = MovieClip:createWithName("coin_spin")
  if not clip then
    Hud.set("movieclip", "failed", "the coin symbol did not load")
    return nil
  end
  clip:setPosition(x, y)
  parent:addChild(clip, 3)
  clip:RegisterPlayEndCallbackHandler(function()
    game.log("movie clip coin_spin played to its end")
    Hud.set("movieclip", "ok", "a button clip and a coin clip played to its end")
    clip:play(0, -1, -1)
  end)
  clip:play(0, -1, 0)
  return clip
end

-- A villager as a role clip: one sprite in a shared batch node, pacing by the water.
function Clips.villager(parent, x, y)
  if not MainSceneRoleMC then return nil end
  local loader = MCLoader:sharedMCLoader()
  local batch = SpriteBatchNode:createWithTexture(loader:loadTexture("atlas/people.png"), 4)
  parent:addChild(batch, 1)
  local role = MainSceneRoleMC:createWithName("cyra_stand", "cyra_walk", batch)
  if not role then
    Hud.set("roleclip", "failed", "the villager's symbols did not load")
    return nil
  end
  role:setFrameRate(4, 8)
  role:playWalk()
  local left, right, speed = x - 60, x + 60, 50
  local dir = 1
  local turns = 0
  local px = x
  local scheduler = Director:getInstance():getScheduler()
  scheduler:scheduleScriptFunc(function(dt)
    px = px + dir * speed * dt
    if px > right or px < left then
      dir = -dir
      px = math.max(left, math.min(right, px))
      role:setFlipX(dir < 0)
      turns = turns + 1
      if turns == 1 then
        game.log("role clip villager turned at %d", px)
        Hud.set("roleclip", "ok", "walk cycle in a shared batch, turning")
      end
    end
    role:setPosition(px, y)
  end, 0, false)
  role:setPosition(px, y)
  return role
end

-- Node tweens: the manager runs from the scheduler; a target wraps a getter and a setter of
-- numbered properties, here the position and opacity of a node.
local EASE = { QUAD_OUT = 19, BACK_OUT = 22, SINE_INOUT = 35 }
local X, Y, ALPHA = 1, 2, 3  -- any other property is the scale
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
