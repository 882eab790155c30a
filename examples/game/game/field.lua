-- The play field: ground tiles in one batch, the hero walking the path, a slime, a chest
-- that opens when tapped and a row of bobbing treasure.
local L = require "game.layout"
local Art = require "game.art"
local Text = require "game.text"

local Field = {}

local PIXEL = 4  -- every 16 x 16 picture is drawn four times as large

-- Ground map, top row first: g grass, f flowers, p path, w water.
local GROUND = {
  "ggfgggggww",
  "gggggfggww",
  "fgggggggfg",
  "ggggfggggg",
  "pppppppppp",
  "gfggggfggg",
  "gggggggggf",
}
local TILE = { g = 0, f = 1, p = 2, w = 3 }

local function groundBatch(parent)
  local texture = Art.texture("images/tiles.png")
  local batch = SpriteBatchNode:createWithTexture(texture, 80)
  local f = L.field
  for row, line in ipairs(GROUND) do
    for col = 1, #line do
      local sprite = Sprite:createWithTexture(texture, Rect(TILE[line:sub(col, col)] * 16, 0, 16, 16))
      sprite:setAnchorPoint(Point(0, 0))
      sprite:setScale(PIXEL)
      sprite:setPosition((col - 1) * f.tile, f.y + (f.rows - row) * f.tile)
      batch:addChild(sprite)
    end
  end
  parent:addChild(batch, 0)
  return batch
end

local function pathY() return L.field.y + 2 * L.field.tile + 8 end

local function hero(parent)
  Art.frames("hero", "images/hero.png", 2, 16, 16)
  local sprite = Sprite:createWithSpriteFrameName("hero0")
  sprite:setAnchorPoint(Point(0.5, 0))
  sprite:setScale(PIXEL)
  sprite:setPosition(120, pathY())
  parent:addChild(sprite, 3)
  -- Walk the path and back, turning at each end.
  local turn = LuaCallFunc:create(function(target) target:setFlipX(not target:isFlipX()) end)
  local turnBack = LuaCallFunc:create(function(target) target:setFlipX(not target:isFlipX()) end)
  sprite:runAction(RepeatForever:create(Sequence:create({
    MoveBy:create(2.0, Point(300, 0)), turn, MoveBy:create(2.0, Point(-300, 0)), turnBack,
  })))
  return sprite
end

local function treasure(parent)
  local texture = Art.texture("images/items.png")
  local batch = SpriteBatchNode:createWithTexture(texture, 16)
  local kinds = { 0, 0, 1, 0, 2, 0, 3 }
  for i, kind in ipairs(kinds) do
    local sprite = Sprite:createWithTexture(texture, Rect(kind * 16, 0, 16, 16))
    sprite:setScale(3)
    sprite:setPosition(56 + (i - 1) * 52, L.field.y + 6 * L.field.tile + 20)
    local lift = MoveBy:create(0.5, Point(0, 8))
    local drop = MoveBy:create(0.5, Point(0, -8))
    sprite:runAction(RepeatForever:create(Sequence:create({ DelayTime:create(0.08 * i), lift, drop })))
    batch:addChild(sprite)
  end
  parent:addChild(batch, 2)
  return batch
end

function Field.build(scene)
  groundBatch(scene)
  Field.hero = hero(scene)
  Field.treasure = treasure(scene)

  Art.frames("chest", "images/chest.png", 2, 16, 16)
  local chest = Sprite:createWithSpriteFrameName("chest0")
  chest:setScale(PIXEL)
  chest:setPosition(L.chest.x, L.chest.y)
  scene:addChild(chest, 3)
  Field.chest = chest

  -- The slime is a sprite straight from its picture; it shows up through the time line.
  local slime = Sprite:create(Art.path("images/slime.png"))
  slime:getTexture():setAliasTexParameters()
  slime:setScale(PIXEL)
  slime:setAnchorPoint(Point(0.5, 0))
  slime:setPosition(470, L.field.y + 3 * L.field.tile + 8)
  slime:setOpacity(0)
  scene:addChild(slime, 3)
  Field.slime = slime
  Field.scene = scene
end

-- Time-line events.
function Field.slimeAppears()
  local slime = Field.slime
  slime:runAction(Sequence:create({ FadeIn:create(0.25), LuaCallFunc:create(function()
    slime:runAction(RepeatForever:create(Sequence:create({
      ScaleTo:create(0.3, PIXEL * 1.08, PIXEL * 0.92), ScaleTo:create(0.3, PIXEL, PIXEL),
    })))
  end) }))
end

function Field.banner(text)
  local band = LayerColor:create(Color4B(16, 14, 28, 200), L.width, 48)
  band:setPosition(0, L.field.y)
  Field.scene:addChild(band, 6)
  Text.bitmap(Field.scene, text, L.width / 2, L.field.y + 12, 3, { 255, 244, 190 }, 0.5, 7)
end

function Field.gemFalls()
  local texture = Art.texture("images/items.png")
  local gem = Sprite:createWithTexture(texture, Rect(16, 0, 16, 16))
  gem:setScale(3)
  gem:setPosition(380, L.field.y + 6 * L.field.tile)
  Field.scene:addChild(gem, 4)
  gem:runAction(MoveTo:create(0.3, Point(380, L.field.y + 3 * L.field.tile + 24)))
end

-- Touch: a tap inside the chest opens it.
function Field.hitsChest(x, y)
  local box = Field.chest:boundingBox()
  return box:containsPoint(Point(x, y))
end

function Field.openChest()
  Field.chest:setDisplayFrame(Art.frame("chest1"))
end

return Field
