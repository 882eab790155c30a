-- The game server and the update server: a greeting sent to the server whose echo updates
-- the screen, and the message of the day downloaded into the writable directory.
local Hud = require "game.hud"
local Checks = require "game.checks"

local Online = {}

local MSG_GREETING = 1001
local CONNECTED, FAILED, CLOSED = 14, 11, 12

local sentAt = 0

local function sendGreeting()
  local bytes = Checks.pb.encode("example.Greeting", {
    name = "Aria", seq = 1, bag = { { id = "potion", count = 3 }, { id = "gem" } },
  })
  sentAt = Director:getInstance():getTotalFrames()
  CNetSender:WorldConnection():NewNetMsgAndSend(MSG_GREETING, bytes, #bytes)
  Hud.status:set("online: greeting sent")
end

local function onEcho(msg)
  local greeting = Checks.pb.decode("example.Greeting", msg:GetContentData(), msg:GetContentLength())
  local frames = Director:getInstance():getTotalFrames() - sentAt
  game.log("network echo of %s seq %d with %d items", greeting.name, greeting.seq, #greeting.bag)
  Hud.status:set(string.format("online: server echoed %s's greeting", greeting.name))
  Hud.set("network", "ok", string.format("echo #%d, %d items, %d frames", greeting.seq, #greeting.bag, frames))
end

-- Messages reach scripts through the window manager's per-frame update; without one in the
-- scene nothing would ever be delivered.
function Online.connect(hasDispatch)
  local port = tonumber(game.settings.server_port)
  if not hasDispatch then
    Hud.set("network", "na", "no window manager")
    return
  end
  if not port then
    Hud.set("network", "failed", "no server_port in example.cfg")
    return
  end
  local receiver = CNetReceiver:SharedNetReceiver()
  receiver:RegisterMsgErrorFuncPtr(CONNECTED, function() sendGreeting() end)
  receiver:RegisterMsgErrorFuncPtr(FAILED, function()
    Hud.set("network", "failed", "cannot reach 127.0.0.1:" .. port)
  end)
  receiver:RegisterMsgErrorFuncPtr(CLOSED, function()
    if Hud.state("network") ~= "ok" then Hud.set("network", "failed", "server closed") end
  end)
  receiver:RegisterMsgProcessFuncPtr(MSG_GREETING, onEcho, true)
  Hud.status:set("connecting to 127.0.0.1:" .. port)
  if not CNetSender:ConnectWorld("127.0.0.1", port) then
    Hud.set("network", "failed", "connect refused")
  end
end

function Online.download()
  if not CHttpDownloader then
    Hud.set("download", "na", "no downloader")
    return
  end
  local url = game.settings.motd_url
  if not url or url == "" then
    Hud.set("download", "failed", "no motd_url in example.cfg")
    return
  end
  local downloader = CHttpDownloader:sharedHttpDownloader()
  downloader:register_callback(function(id, code, data)
    if code ~= 0 then
      Hud.set("download", "failed", string.format("code %d %s", code, tostring(data)))
      return
    end
    local text = getExternalData("motd.txt")
    if not text then
      Hud.set("download", "failed", "motd.txt not written")
      return
    end
    local line = text:match("^[^\n]*")
    game.log("downloaded motd: %s", line)
    Online.motd = line
    Hud.set("download", "ok", line)
  end)
  downloader:saveToFile(url, "motd.txt", 1)
end

return Online
