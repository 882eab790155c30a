-- Runs first: the error handler, the game's namespace and its settings.
game = {}

-- Script errors reach the log with their traceback, marked so tests notice them.
__G__TRACKBACK__ = function(e)
  print("example: script error: " .. tostring(e))
  print(debug.traceback())
  return e
end

function game.log(fmt, ...)
  print("example: " .. string.format(fmt, ...))
end

-- Settings written next to the game by whoever starts the server: "key=value" lines in
-- example.cfg of the writable directory. Missing keys leave the feature waiting.
local function readSettings()
  local settings = {}
  local text = getExternalData("example.cfg")
  if text then
    for key, value in text:gmatch("([%w_]+)%s*=%s*([^\r\n]*)") do settings[key] = value end
  end
  return settings
end

game.settings = readSettings()
game.writable = FileUtils:getInstance():getWritablePath()
