-- The example game: a login screen, then a town where the hero walks where the player taps,
-- other players walk in from the broadcast server, the elder speaks in the chat window, the
-- bag takes items by drag and drop and a short tutorial shows the way with a highlight mask.
-- Every subsystem reports to the status panel and to the log
-- ("example: check <name> <state>: <detail>").
local L = require "game.layout"
local Hud = require "game.hud"
local Town = require "game.town"
local Checks = require "game.checks"
local Online = require "game.online"
local Story = require "game.story"
local Update = require "game.update"
local Login = require "game.login"
local Chat = require "game.chat"
local Inventory = require "game.inventory"
local Tutorial = require "game.tutorial"
local Effects = require "game.effects"
local Clips = require "game.clips"
local Text = require "game.text"

local director = Director:getInstance()

local scene = (TLRunningScene and TLRunningScene:create()) or Scene:create()
scene:addChild(LayerColor:create(Color4B(L.background[1], L.background[2], L.background[3], 255)), -10)

-- The window manager routes touches to the windows, delivers network messages and advances
-- time lines every frame; it must stay in the running scene. Without a window system the game
-- shows the town alone.
local manager = TLWindowManager and TLWindow and TLFontTex and TLWindowManager:SharedTLWindowManager()
if manager then scene:addChild(manager, 20) end

-- The window manager hands the back key to the game's quit dialog.
function openQuitWindow()
  game.log("key backClicked")
  game.log("quit window asked for")
end

Town.build(scene)
Hud.topBar(scene)
Hud.panel(scene)
local ROWS = {
  { "update", "Update" }, { "login", "Login" }, { "font", "Glyph atlas" }, { "textfield", "Text field" },
  { "windows", "Windows" }, { "richtext", "Rich text" }, { "typewriter", "Typewriter" },
  { "dragdrop", "Drag and drop" }, { "mask", "Tutorial mask" }, { "walk", "Walking" },
  { "particles", "Particles" }, { "anim", "Animations" }, { "movieclip", "Movie clips" },
  { "roleclip", "Role clip" }, { "model", "Models" }, { "tween", "Node tweens" },
  { "timeline", "Time line" }, { "network", "Game server" }, { "players", "Other players" },
  { "actions", "Actions" },
}
for _, r in ipairs(ROWS) do Hud.row(scene, r[1], r[2]) end
Checks.rows(scene)

director:runWithScene(scene)
Checks.run()
Clips.loadAnimations()
Clips.extras(scene)
if not Effects.available() then Hud.set("particles", "na", "no particle system in this build") end

-- Actions: the chest blinks for attention, then a script call-back closes the sequence.
Town.chest:runAction(Sequence:create({
  Blink:create(0.4, 2), Show:create(),
  LuaCallFunc:create(function() Hud.set("actions", "ok", "blink, show, call-back") end),
}))

-- The town, once logged in: chat, bag, tutorial, the servers and the opening time line.
local function enterTown(name, account, how)
  Hud.set("login", "ok", string.format("%s (%s)", name, how))
  Hud.name:set(name .. "  Lv 7")
  Town.enter(name)
  if Town.usesModels() then
    Hud.set("model", "ok", "moving objects with stand and walk models")
  elseif TLModel and TLMoveObject then
    Hud.set("model", "failed", "the walkers' models did not load")
  end

  if not manager then
    for _, row in ipairs({ "font", "windows", "textfield", "dragdrop", "mask", "walk", "network", "players", "timeline" }) do
      Hud.set(row, "na", "no window system in this build")
    end
    return
  end

  if Hud.state("font") == "waiting" then
    local fonts = TLFontTex:sharedTLFontTex()
    local onDemand = fonts:getChatTextInfo("\195\169") ~= nil  -- rendered now that glyphs come on demand
    Hud.set("font", onDemand and "ok" or "failed", onDemand and "login glyph set, then glyphs on demand" or "no glyph on demand")
  end

  -- The town itself is the bottom module window: a click walks the hero or opens the chest.
  local ground = LayerColor:create(Color4B(0, 0, 0, 0), L.width, L.field.rows * L.field.tile)
  ground:setPosition(0, L.field.y)
  local field = TLWindow:createWindow(ground, TL_WINDOW_UNIVARSAL)
  field:SetWindowName("town")
  field:RegisterEvent(TL_EVENT_BUTTON_CLICK, function()
    local p = manager:getLastPoint()
    local what, x, y = Town.tap(p.x, p.y, function(tx, ty)
      game.log("hero arrived at %d, %d", tx, ty)
      Hud.set("walk", "ok", string.format("hero at %d, %d", tx, ty))
      Effects.burst(scene, "sparkle", tx, ty)
    end)
    if what == "chest" then
      game.log("chest opened by a tap at %d, %d", p.x, p.y)
      local reward = Text.rich("[c:ffd966]+50 gold", 20, 160, 24, Image.kAlignCenter)
      if reward and not Clips.popup(scene, reward, L.chest.x, L.chest.y + 40) then
        Hud.set("tween", "na", "no node tweens in this build")
      end
    elseif what == "walk" then
      game.log("hero walks to %d, %d", x, y)
      Hud.set("walk", "waiting", "walking")
      Online.move(x, y)
    end
  end)
  manager:AddModuleWindow(field)
  manager:MoveToBottom(field)

  Chat.build(manager, function(text) Online.chat(text) end)
  Inventory.build(manager, { [1] = "gem", [2] = "potion", [5] = "coin" }, function(item, from, to)
    Hud.set("dragdrop", "ok", string.format("%s from slot %d to %d", item, from, to))
    Tutorial.moved(item)
  end)
  Hud.set("windows", "ok", "login, town, chat and bag windows")
  Effects.onEnd = function(effect, length)
    Hud.set("particles", "ok", string.format("%s played %.2f s and ended", effect, length))
  end

  Tutorial.start(scene)
  Story.start(true)
  Chat.elder("Welcome, " .. name .. "! Move the [icon:gem] to a free slot.")
  Online.connect(name, {
    loggedIn = function(who)
      Hud.set("network", "waiting", "logged in as " .. who .. "; chat to hear the echo")
    end,
    chat = function(from, text)
      local label = Chat.add("[c:ffd966]" .. Chat.plain(from) .. ": [c:ffffff]" .. Chat.plain(text))
      Hud.set("network", "ok", "login and chat echoed")
      if label and Chat.tags > 0 then
        Hud.set("richtext", "ok", string.format("%d tags handled by the script", Chat.tags))
      end
    end,
    move = function(who, x, y)
      local _, joined = Town.remote(who, x, y)
      if joined then Hud.set("players", "ok", who .. " walks in the town") end
    end,
  })
end

Update.run(function(ok, news)
  if news then Hud.status:set(news) end
end)
if manager then
  Login.show(manager, enterTown)
else
  game.log("no window system in this build: the town without login")
  enterTown("Aria", nil, "no login screen")
end
game.log("started: %s", tostring(Checks.welcome))
