-- Particle effects ("particles/<name>.par", made by kivo-fx from examples/art/fx/*.json): a
-- burst that plays once and removes itself, and a loop that stays.
local Effects = { played = 0, ended = 0 }

local function manager()
  if not ParticleSystemManager then return nil end
  return ParticleSystemManager:sharedParticleSystemManager()
end

function Effects.available() return manager() ~= nil end

-- Plays once; the check hears of it when the effect has ended and left the scene.
function Effects.burst(parent, name, x, y, ended)
  local m = manager()
  if not m then return nil end
  local system = m:createWithNameLua(parent, x, y, name, 1)
  if not system then return nil end
  Effects.played = Effects.played + 1
  local length = system:getTimeLength()
  system:registerPlayEndCallbackHandler(function()
    Effects.ended = Effects.ended + 1
    game.log("particle effect %s ended after %.2f s", name, length)
    if Effects.onEnd then Effects.onEnd(name, length, system) end
    if ended then ended() end
  end)
  return system
end

function Effects.loop(parent, name, x, y)
  local m = manager()
  if not m then return nil end
  local system = m:createWithNameLua(parent, x, y, name, 0)
  if system then game.log("particle effect %s looping with %d generator(s)", name, system:getTextureCount()) end
  return system
end

return Effects
