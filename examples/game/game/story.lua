-- The town's opening as a time line: the slime shows up, the banner announces it, a gem drops.
local Hud = require "game.hud"
local Town = require "game.town"

local Story = {}

local EVENTS = {
  { 0.3, "slime appears", function() Town.slimeAppears() end },
  { 0.6, "banner", function() Town.banner("A wild slime appears!") end },
  { 0.9, "gem falls", function() Town.gemFalls() end },
}

function Story.start(hasDispatch)
  local fired = 0
  local function fire(i)
    local e = EVENTS[i]
    fired = fired + 1
    game.log("time line event %d (%s)", i, e[2])
    e[3]()
    Hud.set("timeline", "waiting", string.format("%d of %d events", fired, #EVENTS))
  end
  if not hasDispatch then
    -- Time lines advance with the window manager: play the scene from a scheduler entry.
    Hud.set("timeline", "na", "no window manager")
    local scheduler = Director:getInstance():getScheduler()
    local clock, next, entry = 0, 1, nil
    entry = scheduler:scheduleScriptFunc(function(dt)
      clock = clock + dt
      while EVENTS[next] and clock >= EVENTS[next][1] do
        EVENTS[next][3]()
        next = next + 1
      end
      if not EVENTS[next] then scheduler:unscheduleScriptEntry(entry) end
    end, 0, false)
    return
  end
  local manager = TLTimeLineManager:SharedTLTimeLineManager()
  local id = manager:CreateTimeLine()
  for i, e in ipairs(EVENTS) do
    if not manager:AddTimeEvent(id, e[1], function() fire(i) end) then
      Hud.set("timeline", "failed", "event " .. i .. " refused")
    end
  end
  manager:SetTimeLineEndFunc(id, function()
    game.log("time line ended after %d events", fired)
    if fired == #EVENTS then
      Hud.set("timeline", "ok", string.format("%d events, ended", fired))
    else
      Hud.set("timeline", "failed", string.format("ended after %d events", fired))
    end
  end)
  manager:StartUpTimeLine(id)
end

return Story
