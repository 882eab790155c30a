-- The heads-up display: the top bar with the hero's bars, and the status panel where every
-- subsystem the game uses shows a light: green works, amber waiting, red failed, grey not in
-- this build. The detail of each state goes to the log.
local L = require "game.layout"
local Text = require "game.text"

local Hud = {}

local function color4(c, a) return Color4B(c[1], c[2], c[3], a or 255) end

local function box(parent, c, x, y, w, h, z)
  local layer = LayerColor:create(color4(c), w, h)
  layer:setPosition(x, y)
  parent:addChild(layer, z or 1)
  return layer
end
Hud.box = box

local function bar(parent, x, y, label, fill, fraction)
  box(parent, { 12, 14, 24 }, x, y, 180, 16, 2)
  local inner = box(parent, fill, x + 2, y + 2, math.floor(176 * fraction), 12, 3)
  Text.label(parent, label, x - 8, y - 1, 16, { 220, 224, 240 }, 1)
  return inner
end

function Hud.topBar(scene)
  local b = L.bar
  box(scene, b.color, 0, b.y, L.width, b.height, 1)
  box(scene, { 70, 90, 150 }, 0, b.y, L.width, 3, 2)
  Text.pixel(scene, "KIVO QUEST", 28, b.y + 44, 4, { 16, 14, 28 })
  Text.pixel(scene, "KIVO QUEST", 24, b.y + 48, 4, { 250, 214, 70 }, 0, 6)
  Hud.status = Text.label(scene, "offline", 24, b.y + 14, 16, { 170, 180, 210 })
  Hud.name = Text.label(scene, "", 440, b.y + 66, 20, { 240, 240, 250 })
  Hud.hp = bar(scene, 440, b.y + 38, "HP", { 222, 70, 80 }, 0.8)
  Hud.mp = bar(scene, 440, b.y + 14, "MP", { 70, 130, 230 }, 0.55)
end

local rows = {}
local byName = {}

function Hud.panel(scene)
  local p = L.panel
  box(scene, { 60, 72, 110 }, p.x - 2, p.y - 2, p.width + 4, p.height + 4, 1)
  box(scene, p.color, p.x, p.y, p.width, p.height, 2)
end

-- Adds a check row at the next free place (first column first, top to bottom).
function Hud.row(scene, name, title)
  local index = #rows
  local perColumn = L.rows.perColumn
  local x = L.rows.columns[math.floor(index / perColumn) + 1]
  local y = L.rows.top - (index % perColumn) * L.rows.step
  local s = L.indicator
  local row = { name = name, state = nil }
  row.light = box(scene, L.state.waiting, x, y - s / 2, s, s, 4)
  row.title = Text.label(scene, title, x + s + 8, y - 8, 14, { 236, 238, 248 })
  rows[#rows + 1] = row
  byName[name] = row
  Hud.set(name, "waiting", "waiting")
  return row
end

-- States: ok, waiting, failed, na. Each change is logged once; a row that reached ok or
-- failed keeps it against later "waiting" reports.
function Hud.set(name, state, detail)
  local row = byName[name]
  if not row then
    game.log("no status row %s", tostring(name))
    return
  end
  detail = tostring(detail or "")
  if row.state == state and row.text == detail then return end
  row.state, row.text = state, detail
  local c = L.state[state]
  row.light:setColor(Color3B(c[1], c[2], c[3]))
  game.log("check %s %s: %s", name, state, detail)
end

function Hud.state(name) return byName[name] and byName[name].state end

return Hud
