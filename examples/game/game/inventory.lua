-- The bag: six slots, each a window that takes drops, and items on top of them that are
-- picked up by touching and holding (drag and drop through the window manager's helper).
-- Pictures come from the frame list of the animation loader (atlas made by kivo-anim).
local L = require "game.layout"
local Text = require "game.text"
local Clips = require "game.clips"

local Inventory = { slots = {}, moves = 0 }

local COLUMNS = 3

local function loader() return MCLoader:sharedMCLoader() end

-- Slot i (from 1) in the bag's own coordinates: its lower-left corner.
function Inventory.slotOrigin(i)
  local s = L.slot
  local col, row = (i - 1) % COLUMNS, math.floor((i - 1) / COLUMNS)
  return s.left + col * (s.size + s.gap), s.top - row * (s.size + s.gap)
end

-- The centre of slot i on the screen (design points), for taps and the tutorial.
function Inventory.slotCentre(i)
  local x, y = Inventory.slotOrigin(i)
  return L.bag.x + x + L.slot.size / 2, L.bag.y + y + L.slot.size / 2
end

local function place(item, slot)
  local x, y = Inventory.slotOrigin(slot.index)
  item.node:setPosition(x + L.slot.size / 2, y + L.slot.size / 2)
  item.slot, slot.item = slot, item
end

function Inventory.build(manager, contents, onMove)
  local b = L.bag
  local root = LayerColor:create(Color4B(b.color[1], b.color[2], b.color[3], 235), b.width, b.height)
  root:setPosition(b.x, b.y)
  local window = TLWindow:createWindow(root, TL_WINDOW_UNIVARSAL)
  window:SetWindowName("bag")
  local title = Text.rich("Bag", 18, b.width, 24, Image.kAlignCenter)
  if title then
    title:setPosition(b.width / 2, b.height - 14)
    root:addChild(title, 2)
  end
  Clips.spin(root, b.width / 2 + 40, b.height - 14)

  for i = 1, 6 do
    local face = loader():loadSprite("slot")
    face:setAnchorPoint(Point(0, 0))
    local x, y = Inventory.slotOrigin(i)
    face:setPosition(x, y)
    root:addChild(face, 1)
    local slot = { index = i, window = TLWindow:createWindow(face, TL_WINDOW_UNIVARSAL + TL_WINDOW_FLAG_RECEIVE_DROP_DRAG) }
    slot.window:SetWindowName("slot " .. i)
    slot.window:RegisterEvent(TL_EVENT_DROP_DRAG_RECEIVE, function(helper)
      local item = Inventory.dragging
      if not item or slot.item then
        game.log("bag: slot %d is taken", i)
        return TL_EVENT_RESULT_DROP_DRAG_RECEIVE_FAILED
      end
      local from = item.slot
      from.item = nil
      item.node:setOpacity(255)
      place(item, slot)
      Inventory.moves = Inventory.moves + 1
      game.log("bag: %s moved from slot %d to slot %d", item.name, from.index, i)
      if onMove then onMove(item.name, from.index, i) end
      return TL_EVENT_RESULT_DROP_DRAG_RECEIVE_SUCCEED
    end)
    window:AddChildWindow(slot.window)
    Inventory.slots[i] = slot
  end

  -- Items after the slots: they are drawn above them and hit first.
  for i, name in pairs(contents) do
    local sprite = loader():loadSprite(name)
    sprite:getTexture():setAliasTexParameters()
    sprite:setScale(3)
    root:addChild(sprite, 2)
    local item = { name = name, node = sprite }
    item.window = TLWindow:createWindow(sprite, TL_WINDOW_DRAG_DROP)
    item.window:SetWindowName(name)
    item.window:RegisterEvent(TL_EVENT_DROP_DRAG_START, function(helper)
      local ghost = loader():loadSprite(name)
      ghost:setScale(3)
      ghost:setOpacity(200)
      helper:AppendShow(ghost)
      sprite:setOpacity(90)
      Inventory.dragging = item
      game.log("bag: picked up %s", name)
      return TL_EVENT_RESULT_DROP_DRAG_START_SUCCEED
    end)
    item.window:RegisterEvent(TL_EVENT_DROP_DRAG_CANCEL, function()
      sprite:setOpacity(255)
      Inventory.dragging = nil
      game.log("bag: %s put back", name)
    end)
    -- Whether taken or put back, the item shows in full again once the finger lifts.
    item.window:RegisterEvent(TL_EVENT_BUTTON_RELEASE, function()
      sprite:setOpacity(255)
      Inventory.dragging = nil
    end)
    window:AddChildWindow(item.window)
    place(item, Inventory.slots[i])
  end

  manager:AddModuleWindow(window)
  Inventory.window = window
  return window
end

function Inventory.slotOf(name)
  for _, slot in ipairs(Inventory.slots) do
    if slot.item and slot.item.name == name then return slot.index end
  end
end

return Inventory
