-- The town: ground tiles in one batch, treasure bobbing in another, a chest, a slime, the
-- elder, and walkers with name labels: the hero, whom taps move, and the other players the
-- broadcast server reports.
local L = require "game.layout"
local Art = require "game.art"
local Text = require "game.text"
local Effects = require "game.effects"
local Clips = require "game.clips"

local Town = { walkers = {} }

local PIXEL = 4  -- every 16 x 16 picture is drawn four times as large
local SPEED = 240  -- design points a second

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
end

local function treasure(parent)
  local texture = Art.texture("images/items.png")
  local batch = SpriteBatchNode:createWithTexture(texture, 16)
  local kinds = { 0, 0, 1, 0, 2 }
  for i, kind in ipairs(kinds) do
    local sprite = Sprite:createWithTexture(texture, Rect(kind * 16, 0, 16, 16))
    sprite:setScale(3)
    sprite:setPosition(40 + (i - 1) * 52, L.field.y + 6 * L.field.tile + 20)
    sprite:runAction(RepeatForever:create(Sequence:create({
      DelayTime:create(0.08 * i), MoveBy:create(0.5, Point(0, 8)), MoveBy:create(0.5, Point(0, -8)),
    })))
    batch:addChild(sprite)
  end
  parent:addChild(batch, 2)
end

-- Walkers are moving objects playing "<picture>_stand" and "<picture>_walk" models (symbols of
-- anim/people.anim on the people atlas) where the build has them; otherwise a node carrying
-- the picture's two frames and a name label, moved by engine actions.
local STAND, WALK = 0, 1

local function modelWalker(name, picture, x, y)
  if not (TLMoveObject and TLModel) then return nil end
  local object = TLMoveObject:newTLMoveObject(Town.people, 2)
  local stand = object:LoadAction(STAND, picture .. "_stand")
  local walk = object:LoadAction(WALK, picture .. "_walk")
  if not stand or not walk then
    game.log("no walker models for %s", picture)
    return nil
  end
  object:retain()  -- the town keeps its walkers for the whole run
  object:SetDefaultAction(STAND, -1)
  object:SetMoveSpeed(SPEED)
  object:SetPosition(Point(x, y))
  object:SetName(name)
  object:PlayAction(STAND, -1)
  return { name = name, object = object, node = object:GetObjectNode(), moving = false }
end

local function spriteWalker(name, picture, x, y)
  local prefix = "walk:" .. picture
  if not Art.frame(prefix .. "0") then Art.frames(prefix, "images/people/" .. picture .. ".png", 2, 16, 16) end
  local node = Node:create()
  node:setPosition(x, y)
  local sprite = Sprite:createWithSpriteFrameName(prefix .. "0")
  sprite:setAnchorPoint(Point(0.5, 0))
  sprite:setScale(PIXEL)
  node:addChild(sprite)
  local label = Text.rich(name, 16, 160, 20, Image.kAlignCenter)
  if label then
    label:setPosition(0, 16 * PIXEL + 12)
    node:addChild(label, 1)
  end
  Town.people:addChild(node)
  return { name = name, node = node, sprite = sprite, prefix = prefix, step = 0, moving = false }
end

local function walker(name, picture, x, y)
  local w = modelWalker(name, picture, x, y) or spriteWalker(name, picture, x, y)
  Town.walkers[name] = w
  return w
end

-- Walks in a straight line at a fixed speed, facing the way it goes; done(x, y) on arrival.
function Town.walk(w, x, y, done)
  local from = w.node:getPosition()
  local dx, dy = x - from.x, y - from.y
  local duration = math.max(math.sqrt(dx * dx + dy * dy) / SPEED, 0.05)
  local wasMoving = w.moving
  w.moving = true
  local function arrived()
    w.moving = false
    if w.object then
      w.object:PlayAction(STAND, -1)
    else
      w.sprite:setDisplayFrame(Art.frame(w.prefix .. "0"))
    end
    if done then done(x, y) end
  end
  if w.object then
    w.object:SetDir(Point(x, y))
    if not wasMoving then w.object:PlayAction(WALK, -1) end
    w.object:MoveToByTime(Point(x, y), duration, arrived, function() end)
    return
  end
  w.node:stopAllActions()
  if dx ~= 0 then w.sprite:setFlipX(dx < 0) end
  w.node:runAction(Sequence:create({ MoveTo:create(duration, Point(x, y)), LuaCallFunc:create(arrived) }))
end

function Town.usesModels()
  for _, w in pairs(Town.walkers) do
    if not w.object then return false end
  end
  return next(Town.walkers) ~= nil
end

-- Ground points only: the walkers keep to the field below the treasure row.
local function clampToField(x, y)
  local f = L.field
  x = math.max(24, math.min(L.width - 24, x))
  y = math.max(f.y + 8, math.min(f.y + 5 * f.tile, y))
  return x, y
end

function Town.build(scene)
  Town.scene = scene
  groundBatch(scene)
  treasure(scene)

  Art.frames("chest", "images/chest.png", 2, 16, 16)
  local chest = Sprite:createWithSpriteFrameName("chest0")
  chest:setScale(PIXEL)
  chest:setPosition(L.chest.x, L.chest.y)
  scene:addChild(chest, 3)
  Town.chest = chest

  -- The slime is a sprite straight from its picture; it shows up through the time line.
  local slime = Sprite:create(Art.path("images/slime.png"))
  slime:getTexture():setAliasTexParameters()
  slime:setScale(PIXEL)
  slime:setAnchorPoint(Point(0.5, 0))
  slime:setPosition(470, L.field.y + 3 * L.field.tile + 8)
  slime:setOpacity(0)
  scene:addChild(slime, 3)
  Town.slime = slime

  Town.people = Node:create()
  scene:addChild(Town.people, 3)

  -- Walking frames of the walkers without models, swapped by one scheduler entry.
  Director:getInstance():getScheduler():scheduleScriptFunc(function()
    for _, w in pairs(Town.walkers) do
      if w.moving and w.sprite then
        w.step = w.step + 1
        w.sprite:setDisplayFrame(Art.frame(w.prefix .. (w.step % 2)))
      end
    end
  end, 0.15, false)
end

-- After the login: the hero and the elder join the town.
function Town.enter(name)
  Town.hero = walker(name, "hero", L.hero.x, L.hero.y)
  Town.elder = walker("Elder", "elder", L.npc.x, L.npc.y)
  Effects.loop(Town.scene, "glow", L.chest.x, L.chest.y - 36)
  Clips.villager(Town.people, 540, L.field.y + 4)
end

-- A walker of another player, made on its first move.
function Town.remote(name, x, y)
  local w = Town.walkers[name]
  x, y = clampToField(x, y)
  if not w then
    local pictures = { Bram = "bram", Cyra = "cyra" }
    w = walker(name, pictures[name] or (#name % 2 == 0 and "cyra" or "bram"), x, y)
    game.log("player %s joined at %d, %d", name, x, y)
    return w, true
  end
  Town.walk(w, x, y)
  return w, false
end

-- A tap on the field: the chest opens, anywhere else the hero walks there. Returns what
-- happened and the ground point walked to.
function Town.tap(x, y, arrived)
  if Town.chest:boundingBox():containsPoint(Point(x, y)) then
    if not Town.opened then
      Town.opened = true
      Town.chest:setDisplayFrame(Art.frame("chest1"))
      AudioEngine:getInstance():playEffect("sounds/chest.ogg")
      Effects.burst(Town.scene, "sparkle", L.chest.x, L.chest.y + 20)
    end
    return "chest"
  end
  if not Town.hero then return "nobody" end
  local gx, gy = clampToField(x, y)
  Town.walk(Town.hero, gx, gy, arrived)
  return "walk", gx, gy
end

-- Time-line events of the opening.
function Town.slimeAppears()
  local slime = Town.slime
  slime:runAction(Sequence:create({ FadeIn:create(0.25), LuaCallFunc:create(function()
    slime:runAction(RepeatForever:create(Sequence:create({
      ScaleTo:create(0.3, PIXEL * 1.08, PIXEL * 0.92), ScaleTo:create(0.3, PIXEL, PIXEL),
    })))
  end) }))
end

function Town.banner(text)
  local band = LayerColor:create(Color4B(16, 14, 28, 200), L.width, 48)
  band:setPosition(0, L.field.y + 6 * L.field.tile - 60)
  Town.scene:addChild(band, 6)
  Text.bitmap(Town.scene, text, L.width / 2, L.field.y + 6 * L.field.tile - 48, 3, { 255, 244, 190 }, 0.5, 7)
end

function Town.gemFalls()
  local texture = Art.texture("images/items.png")
  local gem = Sprite:createWithTexture(texture, Rect(16, 0, 16, 16))
  gem:setScale(3)
  gem:setPosition(380, L.field.y + 6 * L.field.tile)
  Town.scene:addChild(gem, 4)
  gem:runAction(MoveTo:create(0.3, Point(380, L.field.y + 3 * L.field.tile + 24)))
end

return Town
