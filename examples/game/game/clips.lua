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

return Clips
