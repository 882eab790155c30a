-- The game servers: the world server (an echo server in development) takes the login and
-- the chat, whose echoes come back to the screen; the session server (a broadcast server)
-- relays where every walker goes, so other players appear and walk in the town.
local Hud = require "game.hud"
local Checks = require "game.checks"

local Online = { name = nil, seen = {} }

local MSG_LOGIN, MSG_CHAT, MSG_MOVE = 1001, 1002, 1003
local CONNECTED, FAILED, CLOSED = 14, 11, 12

local pb = Checks.pb
local pending = {}       -- frames waiting for the world connection
local worldUp, sessionUp, sessionWanted = false, false, false
local handlers = {}

local function send(connection, id, type, t)
  local bytes = pb.encode(type, t)
  connection:NewNetMsgAndSend(id, bytes, #bytes)
end

local function world(id, type, t)
  if worldUp then
    send(CNetSender:WorldConnection(), id, type, t)
  else
    pending[#pending + 1] = { id, type, t }
  end
end

-- Messages reach scripts through the window manager's per-frame update.
function Online.connect(name, handlersIn)
  handlers = handlersIn
  Online.name = name
  local settings = game.settings
  local port, broadcast = tonumber(settings.server_port), tonumber(settings.broadcast_port)
  if not port then
    Hud.set("network", "failed", "no server_port in example.cfg")
    return
  end
  sessionWanted = broadcast ~= nil
  if not sessionWanted then Hud.set("players", "failed", "no broadcast_port in example.cfg") end

  local receiver = CNetReceiver:SharedNetReceiver()
  -- Connection notices carry no connection: the world connects first, the session after it.
  receiver:RegisterMsgErrorFuncPtr(CONNECTED, function()
    if not worldUp then
      worldUp = true
      Hud.status:set("online at 127.0.0.1:" .. port)
      for _, p in ipairs(pending) do send(CNetSender:WorldConnection(), p[1], p[2], p[3]) end
      pending = {}
      if sessionWanted and not CNetSender:ConnectSession("127.0.0.1", broadcast) then
        Hud.set("players", "failed", "session connect refused")
      end
    else
      sessionUp = true
      game.log("session server connected")
      if Online.lastMove then Online.move(Online.lastMove[1], Online.lastMove[2]) end
    end
  end)
  receiver:RegisterMsgErrorFuncPtr(FAILED, function()
    local what = worldUp and "players" or "network"
    Hud.set(what, "failed", "cannot reach a server on 127.0.0.1")
  end)
  receiver:RegisterMsgErrorFuncPtr(CLOSED, function()
    if Hud.state("network") ~= "ok" then Hud.set("network", "failed", "server closed") end
  end)

  receiver:RegisterMsgProcessFuncPtr(MSG_LOGIN, function(msg)
    local login = pb.decode("example.Login", msg:GetContentData(), msg:GetContentLength())
    game.log("network: login of %s acknowledged", login.name)
    Hud.status:set("online as " .. login.name)
    Online.loggedIn = true
    if handlers.loggedIn then handlers.loggedIn(login.name) end
  end, true)
  receiver:RegisterMsgProcessFuncPtr(MSG_CHAT, function(msg)
    local chat = pb.decode("example.Chat", msg:GetContentData(), msg:GetContentLength())
    game.log("network: chat echo from %s: %s", chat.from, chat.text)
    if handlers.chat then handlers.chat(chat.from, chat.text) end
  end, true)
  receiver:RegisterMsgProcessFuncPtr(MSG_MOVE, function(msg)
    local move = pb.decode("example.Move", msg:GetContentData(), msg:GetContentLength())
    if not move or move.name == Online.name then return end
    if not Online.seen[move.name] then
      Online.seen[move.name] = true
      game.log("network: player %s seen", move.name)
    end
    if handlers.move then handlers.move(move.name, move.x, move.y) end
  end, true)

  world(MSG_LOGIN, "example.Login", { name = name, seq = 1 })
  Hud.status:set("connecting to 127.0.0.1:" .. port)
  if not CNetSender:ConnectWorld("127.0.0.1", port) then
    Hud.set("network", "failed", "connect refused")
  end
end

function Online.chat(text)
  world(MSG_CHAT, "example.Chat", { from = Online.name, text = text })
end

-- The hero's walks go to the other players.
function Online.move(x, y)
  Online.lastMove = { x, y }
  if not sessionUp then return end
  send(CNetSender:SessionConnection(), MSG_MOVE, "example.Move",
    { name = Online.name, x = math.floor(x), y = math.floor(y) })
end

return Online
