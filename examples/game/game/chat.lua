-- The chat window: lines of rich text in a clipped history, an input field and a send
-- button, and the elder's greeting typed out letter by letter. Markup is the game's own:
-- the tag handler below knows [c:RRGGBB] (colour of what follows), [icon:FRAME] (a picture
-- of the frame list in the line) and [br:] (a line break).
local L = require "game.layout"
local Hud = require "game.hud"
local Text = require "game.text"

local Chat = { lines = {}, tags = 0 }

local LINE = 20
local HISTORY = 5

local function onTag(key, value, label)
  Chat.tags = Chat.tags + 1
  if key == "c" then
    local r, g, b = value:match("^(%x%x)(%x%x)(%x%x)$")
    if r then
      label:setFontColorR(tonumber(r, 16))
      label:setFontColorG(tonumber(g, 16))
      label:setFontColorB(tonumber(b, 16))
    end
  elseif key == "icon" then
    local sprite = MCLoader:sharedMCLoader():loadSpriteFrame(value) and MCLoader:sharedMCLoader():loadSprite(value)
    if sprite then
      sprite:setScale(1)
      label:appendSpriteToCurrentLine(sprite, 16, 16)
    end
  elseif key == "br" then
    label:appendLine()
  end
end

-- Text from other people may not carry markup: brackets are shown as parentheses.
function Chat.plain(text)
  return (tostring(text):gsub("%[", "("):gsub("%]", ")"))
end

function Chat.add(markup)
  local label = Text.rich(markup, 16, L.chat.width - 16, LINE)
  if not label then return end
  label:setAnchorPoint(Point(0, 0))
  Chat.history:addChild(label)
  table.insert(Chat.lines, label)
  if #Chat.lines > HISTORY then
    table.remove(Chat.lines, 1):removeFromParentAndCleanup(true)
  end
  -- Newest at the bottom.
  for i = #Chat.lines, 1, -1 do
    Chat.lines[i]:setPosition(8, 56 + (#Chat.lines - i) * LINE)
  end
  return label
end

function Chat.build(manager, send)
  local c = L.chat
  TLFontTex:setParseRichTextHandler(onTag)
  local root = LayerColor:create(Color4B(c.color[1], c.color[2], c.color[3], 235), c.width, c.height)
  root:setPosition(c.x, c.y)
  local window = TLWindow:createWindow(root, TL_WINDOW_UNIVARSAL)
  window:SetWindowName("chat")

  -- History lines are clipped to the window above the input row.
  Chat.history = ClipNode:clipNode(Rect(0, 50, c.width, c.height - 56))
  root:addChild(Chat.history, 1)

  local box = Text.frame(280, 36, { 34, 40, 64 })
  box:setPosition(8 + 140, 8 + 18)
  root:addChild(box, 1)
  local input = TLWindow:createEditLabel(box, TL_WINDOW_INPUT, 16, "say something")
  input:SetInputLimit(260)
  input:SetInputApendLine(2)  -- the return key sends
  window:AddChildWindow(input)

  local sendFace = MCLoader:sharedMCLoader():loadSprite("button_up")
  sendFace:setAnchorPoint(Point(0, 0))
  sendFace:setScaleX(80 / 120)
  sendFace:setScaleY(36 / 40)
  sendFace:setPosition(296, 8)
  root:addChild(sendFace, 1)
  local sendLabel = Text.rich("Send", 16, 80, 36, Image.kAlignCenter)
  if sendLabel then
    sendLabel:setPosition(336, 26)
    root:addChild(sendLabel, 2)
  end
  local button = TLWindow:createWindow(sendFace, TL_WINDOW_UNIVARSAL)
  window:AddChildWindow(button)
  local function submit()
    local text = input:GetInputText() or ""
    if text == "" then return end
    input:SetInputText("")
    send(text)
  end
  button:RegisterEvent(TL_EVENT_BUTTON_CLICK, submit)
  input:RegisterInputReturnCallbackHandler(submit)

  manager:AddModuleWindow(window)
  Chat.window, Chat.input = window, input
  Chat.add("[c:8c96b4]Welcome to the valley chat.")
  Hud.set("richtext", "waiting", "chat lines")
  return window
end

-- The elder speaks through a typewriter label in the chat window.
function Chat.elder(text, finished)
  if not TLRichTexVerbatim then
    Hud.set("typewriter", "na", "no typewriter text in this build")
    return
  end
  local line = TLRichTexVerbatim:create("[c:c8a0ff]Elder: [c:ffffff]" .. text, 16, Size(L.chat.width - 16, LINE), Image.kAlignTopLeft)
  line:setAnchorPoint(Point(0, 0))
  line:setPosition(8, L.chat.height - 28)
  Chat.window:GetNode():addChild(line, 3)
  line:setSpeed(0.03)
  line:play()
  Hud.set("typewriter", "waiting", "typing")
  local scheduler = Director:getInstance():getScheduler()
  local started = Director:getInstance():getTotalFrames()
  local entry
  entry = scheduler:scheduleScriptFunc(function()
    if line:isEnd() then
      scheduler:unscheduleScriptEntry(entry)
      local frames = Director:getInstance():getTotalFrames() - started
      game.log("typewriter line finished after %d frames", frames)
      Hud.set("typewriter", "ok", string.format("%d frames", frames))
      if finished then finished() end
    end
  end, 0, false)
  Chat.elderLine = line
  return line
end

return Chat
