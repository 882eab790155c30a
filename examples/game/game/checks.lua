-- The script modules and the asset store, each tried the way the game uses it.
local Hud = require "game.hud"

local Checks = {}

local pb = require "protobuf"  -- examples/game/protobuf.lua, over "protobuf.c"
local struct = require "struct"
local cmsgpack = require "cmsgpack"
local bit = require "bit"

Checks.pb = pb

-- Each check returns ok and a short detail for the panel.
local function checkProtobuf()
  pb.register(getFileData("proto/example.desc"))
  local bytes = pb.encode("example.Greeting", { name = "Aria", seq = 7, bag = { { id = "potion", count = 3 }, { id = "gem" } } })
  local back = pb.decode("example.Greeting", bytes)
  local ok = back.name == "Aria" and back.seq == 7 and back.bag[1].count == 3 and back.bag[2].count == 1
  return ok, string.format("greeting %d bytes, round trip", #bytes)
end

local function checkStruct()
  -- A save-game header: magic, version, slot, hero name.
  local header = struct.pack(">I4HBs", 0x4B56534C, 3, 2, "Aria")
  local magic, version, slot, name = struct.unpack(">I4HBs", header)
  local ok = magic == 0x4B56534C and version == 3 and slot == 2 and name == "Aria"
  return ok, string.format("save header %d bytes", #header)
end

local function checkMsgpack()
  local bag = { gold = 1250, items = { "potion", "gem", "key" }, equipped = true }
  local packed = cmsgpack.pack(bag)
  local back = cmsgpack.unpack(packed)
  local ok = back.gold == 1250 and back.items[3] == "key" and back.equipped == true
  return ok, string.format("bag %d bytes", #packed)
end

local function checkBit()
  local POISON, HASTE, SHIELD = 1, 4, 16
  local status = bit.bor(POISON, SHIELD)
  status = bit.band(status, bit.bnot(POISON))
  local ok = status == SHIELD and bit.lshift(1, 4) == SHIELD and bit.tohex(0xBEEF, 4) == "beef"
    and bit.band(status, HASTE) == 0
  return ok, "status flags " .. bit.tohex(status, 2)
end

local function checkLfs()
  local dir = game.writable .. "saves"
  if lfs.attributes(dir, "mode") ~= "directory" then lfs.mkdir(dir) end
  local file = io.open(dir .. "/slot2.sav", "wb")
  if not file then return false, "cannot write " .. dir end
  file:write(struct.pack(">I4HBs", 0x4B56534C, 3, 2, "Aria"))
  file:close()
  local names = 0
  for name in lfs.dir(dir) do
    if name ~= "." and name ~= ".." then names = names + 1 end
  end
  local size = lfs.attributes(dir .. "/slot2.sav", "size")
  return names >= 1 and size == 12, string.format("saves/: %d file, %d bytes", names, size or -1)
end

local function checkAssets()
  local assets = AssetsManager:sharedAssetsManager()
  local welcome = getFileData("data/welcome.txt")
  local content, size = assets:getFileContent("data/welcome.txt", "rb", 0)
  local ok = assets:fileExists("images/hero.png") and not assets:fileExists("images/none.png")
    and welcome ~= nil and content == welcome and size == #welcome
    and getPackageData(assets:getRealPath("data/welcome.txt")) == welcome
  Checks.welcome = welcome and welcome:match("^[^\n]*") or ""
  return ok, string.format("v%d, welcome %d bytes", assets:getVersion(), size or -1)
end

local function checkHost()
  local log = getLogString()
  local audio = AudioEngine:getInstance()
  audio:playBackgroundMusic("sounds/theme.ogg")  -- the desktop audio engine has no device
  local ok = getPlatform() == "android" and type(getPackageVersion()) == "number"
    and type(getPackageName()) == "string" and log:find("example: check assets ok", 1, true) ~= nil
    and audio:isBackgroundMusicPlaying()
  dump_rusage()
  return ok, string.format("%s, v%d, music on, log %.1f KB", getPlatform(), getPackageVersion(), #log / 1024)
end

local list = {
  { "assets", "Asset store", checkAssets },
  { "protobuf", "protobuf.c", checkProtobuf },
  { "struct", "struct", checkStruct },
  { "cmsgpack", "cmsgpack", checkMsgpack },
  { "bit", "bit", checkBit },
  { "lfs", "lfs", checkLfs },
  { "host", "Host, audio, log", checkHost },
}

function Checks.rows(scene)
  for _, c in ipairs(list) do Hud.row(scene, c[1], c[2]) end
end

function Checks.run()
  for _, c in ipairs(list) do
    local fine, ok, detail = pcall(c[3])
    if not fine then
      Hud.set(c[1], "failed", tostring(ok))
    else
      Hud.set(c[1], ok and "ok" or "failed", detail)
    end
  end
end

return Checks
