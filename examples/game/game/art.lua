-- Pictures of the package: logical names resolve through the manifest to their stored files;
-- strips of 16 x 16 pictures become named sprite frames.
local Art = {}

local assets = AssetsManager:sharedAssetsManager()

-- The stored path of a logical name (relative to the package), nil when it is not listed.
function Art.path(name)
  local real = assets:getRealPath(name)
  if real == "" then return nil end
  return real
end

function Art.texture(name)
  local path = Art.path(name)
  local texture = path and TextureCache:getInstance():addImage(path)
  if not texture then
    game.log("missing picture %s", name)
    return nil
  end
  texture:setAliasTexParameters()  -- pixel art stays crisp when scaled
  return texture
end

-- Registers frames "<prefix><i>" (i from 0) of a horizontal strip of cells.
function Art.frames(prefix, name, count, width, height)
  local texture = Art.texture(name)
  if not texture then return nil end
  local cache = SpriteFrameCache:getInstance()
  for i = 0, count - 1 do
    cache:addSpriteFrame(SpriteFrame:createWithTexture(texture, Rect(i * width, 0, width, height)), prefix .. i)
  end
  return texture
end

function Art.frame(name)
  return SpriteFrameCache:getInstance():spriteFrameByName(name)
end

return Art
