-- The login screen: the login glyph set, an account field and a password field (input
-- windows), and a login button from the animation loader's frames. Logging in goes through
-- the platform account (the host's login call-back); without one the typed name plays
-- offline. The password is masked on screen and never leaves this screen.
local L = require "game.layout"
local Hud = require "game.hud"
local Text = require "game.text"
local Clips = require "game.clips"

local Login = {}

local WAIT_FRAMES = 12  -- the host answers at the next frame; after this the game plays offline

local function field(root, place, placeholder, model)
  local box = Text.frame(place.width, place.height, { 34, 40, 64 })
  box:setPosition(place.x + place.width / 2, place.y + place.height / 2)
  root:addChild(box, 1)
  local window = TLWindow:createEditLabel(box, TL_WINDOW_INPUT, 22, placeholder)
  window:SetInputTextModel(model)
  window:SetInputLimit(place.width - 24)
  window:SetInputApendLine(0)  -- the return key closes the keyboard
  return window
end

local function caption(root, str, x, y)
  local label = Text.rich(str, 22)
  if not label then return end
  label:setAnchorPoint(Point(0, 0.5))
  label:setPosition(x, y)
  root:addChild(label, 2)
end

function Login.show(manager, done)
  local fonts = TLFontTex:sharedTLFontTex()
  -- The login set holds the ASCII block and the characters of config/pnxqllogin.ini only.
  fonts:createFontTexturelogin()
  local loginSet = fonts:getChatTextInfo("K") ~= nil and fonts:getChatTextInfo("\195\169") == nil
  Hud.set("font", loginSet and "waiting" or "failed", loginSet and "login glyph set" or "no login glyph set")

  local l = L.login
  local root = LayerColor:create(Color4B(l.color[1], l.color[2], l.color[3], 255), L.width, L.height)
  local window = TLWindow:createWindow(root, TL_WINDOW_UNIVARSAL)
  window:SetWindowName("login")
  Text.pixel(root, "KIVO QUEST", L.width / 2, 700, 6, { 250, 214, 70 }, 0.5, 3)
  caption(root, "Account", 64, l.account.y + l.account.height / 2)
  caption(root, "Password", 64, l.password.y + l.password.height / 2)

  local account = field(root, l.account, "your name", TL_INPUT_TEXT_MODEL_ENGLISHNUMBER)
  local password = field(root, l.password, "password", TL_INPUT_TEXT_MODEL_PASSWORD)
  window:AddChildWindow(account)
  window:AddChildWindow(password)
  account:RegisterEvent(TL_EVENT_ENCHANGED, function()
    Hud.set("textfield", "ok", "typed into the account field, password masked")
  end)
  account:RegisterInputTextErrorFunc(function() game.log("login: that character is not allowed in a name") end)

  -- The button: a movie clip of the "button" symbol where the build has them, else a sprite of
  -- the frame list swapping its frames.
  local b = l.button
  local label = Text.rich("Log in", 22, b.width, b.height, Image.kAlignCenter)
  local face, press
  local clip = Clips.button(root, b.x, b.y, label)
  if clip then
    face, press = clip.node, clip.press
  else
    local loader = MCLoader:sharedMCLoader()
    face = loader:loadSprite("button_up")
    face:setAnchorPoint(Point(0, 0))
    face:setPosition(b.x, b.y)
    root:addChild(face, 1)
    if label then
      label:setPosition(b.width / 2, b.height / 2)
      face:addChild(label, 1)
    end
    local up, down = loader:loadSpriteFrame("button_up"), loader:loadSpriteFrame("button_down")
    press = function(on) face:setDisplayFrame(on and down or up) end
  end
  local button = TLWindow:createWindow(face, TL_WINDOW_UNIVARSAL)
  button:SetWindowName("login button")
  window:AddChildWindow(button)
  button:RegisterEvent(TL_EVENT_BUTTON_DOWN, function() press(true) end)
  button:RegisterEvent(TL_EVENT_BUTTON_RELEASE, function() press(false) end)

  local busy = false
  local function finish(name, user, how)
    manager:RemoveModuleWindow(window)
    -- From here on the game's labels render their glyphs on demand.
    fonts:createFontTexture()
    done(name, user, how)
  end
  button:RegisterEvent(TL_EVENT_BUTTON_CLICK, function()
    if busy then return end
    local name = account:GetInputText() or ""
    local secret = password:GetInputText() or ""
    if name == "" then
      game.log("login: no account name typed")
      return
    end
    busy = true
    account:CloseInputIME()
    password:CloseInputIME()
    game.log("login: %s with a %s password", name, secret ~= "" and "typed" or "blank")
    password:SetInputText("")
    local answered = false
    setPlatformLogin(function(user, session)
      if answered then return end
      answered = true
      -- The session belongs to the account platform; it is only checked for presence.
      local how = (session and session ~= "") and "platform account with a session" or "platform account"
      game.log("login: platform account %s answered", tostring(user))
      finish(name, user, how)
    end)
    OpenPlatformLogin()
    local scheduler = Director:getInstance():getScheduler()
    local frames, entry = 0, nil
    entry = scheduler:scheduleScriptFunc(function()
      frames = frames + 1
      if answered then
        scheduler:unscheduleScriptEntry(entry)
      elseif frames >= WAIT_FRAMES then
        scheduler:unscheduleScriptEntry(entry)
        answered = true
        game.log("login: no platform account answered; playing offline")
        finish(name, nil, "offline")
      end
    end, 0, false)
  end)

  manager:AddModuleWindow(window)
  Login.window = window
  return window
end

return Login
