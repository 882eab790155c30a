-- Run with host pause/resume input: the launch relays both to the scripts' globals.
local events = ""
function enterBackground() events = events .. "B" end
function enterForeground() events = events .. "F" end

harness.suite("lifecycle", {
  { "background and foreground reach the scripts in order", function()
      for _ = 1, 60 do
        if events == "BF" then break end
        wait(1)
      end
      check(events == "BF", "events '" .. events .. "'")
      check(not Director:getInstance():isPaused(), "the director runs again")
    end },
})
