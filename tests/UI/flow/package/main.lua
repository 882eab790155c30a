-- A screen of windows played by an input file: a tap, a double click, a drag onto a receiver,
-- a long press that turns on the tutorial mask, a tap the mask swallows, one it lets through,
-- and the back key. Each step logs "flow: <step>"; the last frame is judged by its pixels.
local director = Director:getInstance()
TLFontTex:sharedTLFontTex():createFontTexture()
local scene = TLRunningScene:create()
scene:addChild(LayerColor:create(Color4B(40, 40, 40, 255)), -1)
local mgr = TLWindowManager:SharedTLWindowManager()
scene:addChild(mgr, 1)
local mask = TLMaskLayer:sharedTLMaskLayer()
scene:addChild(mask, 2)
director:runWithScene(scene)

local steps = {}
local function step(name)
  steps[#steps + 1] = name
  print("flow: " .. name)
end

local function panel(x, y, r, g, b)
  local n = LayerColor:create(Color4B(r, g, b, 255), 200, 100)
  n:setPosition(Point(x, y))
  return n
end

-- A module window holding every panel as a child window.
local root = TLWindow:createWindow(LayerColor:create(Color4B(0, 0, 0, 0), 640, 960), TL_WINDOW_UNIVARSAL)
mgr:AddModuleWindow(root, false)

local clickNode = panel(40, 700, 220, 40, 40)
local click = TLWindow:createWindow(clickNode, TL_WINDOW_UNIVARSAL)
local clicks = 0
click:RegisterEvent(TL_EVENT_BUTTON_CLICK, function()
  clicks = clicks + 1
  clickNode:setColor(Color3B(40, 200, 60))
  step("click " .. clicks)
end)
root:AddChildWindow(click)

local dblNode = panel(340, 700, 220, 40, 40)
local dbl = TLWindow:createWindow(dblNode, TL_WINDOW_UNIVARSAL)
dbl:RegisterEvent(TL_EVENT_BUTTON_DBLCLK, function()
  dblNode:setColor(Color3B(40, 80, 220))
  step("double click")
end)
dbl:RegisterEvent(TL_EVENT_BUTTON_CLICK, function() step("single click before the double") end)
root:AddChildWindow(dbl)

local srcNode = panel(40, 400, 240, 150, 40)
local src = TLWindow:createWindow(srcNode, TL_WINDOW_DRAG_DROP)
local starts = 0
src:RegisterEvent(TL_EVENT_DROP_DRAG_START, function(helper)
  starts = starts + 1
  helper:AppendShow(LayerColor:create(Color4B(255, 255, 255, 255), 20, 20))
  step("drag start")
  return TL_EVENT_RESULT_DROP_DRAG_START_SUCCEED
end)
src:RegisterEvent(TL_EVENT_DROP_DRAG_CANCEL, function() step("drag cancelled") end)
root:AddChildWindow(src)

local dstNode = panel(340, 400, 120, 120, 120)
local dst = TLWindow:createWindow(dstNode, TL_WINDOW_UNIVARSAL + TL_WINDOW_FLAG_RECEIVE_DROP_DRAG)
dst:RegisterEvent(TL_EVENT_DROP_DRAG_RECEIVE, function(helper)
  dstNode:setColor(Color3B(230, 210, 40))
  step("drop received")
  return TL_EVENT_RESULT_DROP_DRAG_RECEIVE_SUCCEED
end)
dst:RegisterEvent(TL_EVENT_BUTTON_CLICK, function()
  dstNode:setColor(Color3B(255, 255, 255))
  step("receiver tapped")
end)
root:AddChildWindow(dst)

local holdNode = panel(40, 100, 40, 200, 200)
local hold = TLWindow:createWindow(holdNode, TL_WINDOW_UNIVARSAL)
hold:RegisterEvent(TL_EVENT_LONG_PRESS, function()
  holdNode:setColor(Color3B(160, 40, 200))
  step("long press")
  -- The tutorial: only the click button is open now, everything else dimmed.
  mask:setIsClickTest(true)
  mask:appendHighlightRect(Rect(40, 700, 200, 100))
  mask:renderMaskSprite(0, 0, 0, 1)
end)
hold:RegisterEvent(TL_EVENT_BUTTON_RELEASE, function() step("released after the long press") end)
root:AddChildWindow(hold)

local editNode = LayerColor:create(Color4B(20, 20, 20, 255), 200, 60)
editNode:setPosition(Point(340, 100))
local edit = TLWindow:createEditLabel(editNode, TL_WINDOW_INPUT, 24, "name")
edit:RegisterEvent(TL_EVENT_ENCHANGED, function() step("typed " .. edit:GetInputText()) end)
edit:RegisterKeyboardStateHandler(function() step("keyboard shown") end, function() step("keyboard hidden") end)
root:AddChildWindow(edit)

function openQuitWindow() step("back key") end

local frames = 0
local entry
entry = director:getScheduler():scheduleScriptFunc(function()
  frames = frames + 1
  if frames < 380 then return end
  director:getScheduler():unscheduleScriptEntry(entry)
  local want = { "click 1", "single click before the double", "double click", "keyboard shown", "typed hi",
                 "keyboard hidden", "drag start", "drop received", "long press",
                 "released after the long press", "back key", "click 2" }
  local got = table.concat(steps, "|")
  if got == table.concat(want, "|") and starts == 1 and edit:GetInputText() == "hi" then
    print("flow: all steps in order")
  else
    print("FAIL flow steps: " .. got)
  end
end, 0, false)
