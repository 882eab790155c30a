-- The resource update: at start the game asks the update server (settings "update_url") for
-- its file list, downloads every file the list marks as an update into the writable
-- directory under its stored name, writes the list last and reloads the asset store, so the
-- updated files replace the packaged ones (the store checks each file's MD5 before use).
local Hud = require "game.hud"
local Checks = require "game.checks"

local Update = {}

local FS_UPDATE = 2
local LIST_ID = 1

-- The stored name of a list entry; nil for an entry whose hash or extension could name a
-- path outside the writable directory.
local function storedName(item)
  local md5 = tostring(item.md5 or "")
  if not md5:match("^%x+$") or #md5 ~= 32 then return nil end
  local ext = tostring(item.url or ""):match("(%.[^%.]*)$") or ""
  if ext ~= "" and not ext:match("^%.[%w_]+$") then return nil end
  return md5:sub(1, 2) .. "/" .. md5:sub(3) .. ext, md5:sub(1, 2)
end

function Update.run(done)
  local base = game.settings.update_url
  if not CHttpDownloader then
    Hud.set("update", "na", "no downloader in this build")
    return done(false)
  end
  if not base or base == "" then
    Hud.set("update", "failed", "no update_url in example.cfg")
    return done(false)
  end
  if base:sub(-1) ~= "/" then base = base .. "/" end
  local pb = Checks.pb
  pb.register(getFileData("proto/files.desc"))
  local assets = AssetsManager:sharedAssetsManager()
  local writable = game.writable
  local listPart = writable .. "filelist.part"
  local downloader = CHttpDownloader:sharedHttpDownloader()
  local wanted, received, list = {}, 0, nil
  local receivedBytes = 0
  downloader:register_progress_callback(function(bytes) receivedBytes = receivedBytes + (tonumber(bytes) or 0) end)

  local function finish()
    os.remove(writable .. "filelist")
    local ok, err = os.rename(listPart, writable .. "filelist")
    if not ok then
      Hud.set("update", "failed", "cannot install the list: " .. tostring(err))
      return done(false)
    end
    local loaded = assets:Load()
    local news = getFileData("data/news.txt"):match("^[^\n]*")
    game.log("update to v%d applied: %d file(s), %d bytes; news: %s", assets:getVersion(), received, receivedBytes, news)
    Hud.set("update", loaded and "ok" or "failed", string.format("v%d, %d file(s)", assets:getVersion(), received))
    done(loaded, news)
  end

  downloader:register_callback(function(id, code, data)
    if code ~= 0 then
      Hud.set("update", "failed", string.format("request %d: code %d %s", id, code, tostring(data)))
      return done(false)
    end
    if id == LIST_ID then
      local text = getExternalData("filelist.part")
      list = text and pb.decode("config.FileList", text)
      if not list then
        Hud.set("update", "failed", "the file list does not decode")
        return done(false)
      end
      if list.version <= assets:getVersion() then
        game.log("update: v%d is current", assets:getVersion())
        os.remove(listPart)
        Hud.set("update", "ok", string.format("v%d is current", assets:getVersion()))
        return done(true, getFileData("data/news.txt"):match("^[^\n]*"))
      end
      if list.pkg_version ~= getPackageVersion() then
        os.remove(listPart)
        Hud.set("update", "failed", string.format("update for package %s, installed %d", tostring(list.pkg_version), getPackageVersion()))
        return done(false)
      end
      for _, item in ipairs(list.files) do
        if item.where == FS_UPDATE or item.where == "FS_UPDATE" then
          local name, dir = storedName(item)
          if not name then
            game.log("update: %s skipped: unusable stored name", tostring(item.url))
          else
            wanted[#wanted + 1] = name
            if lfs.attributes(writable .. dir, "mode") ~= "directory" then lfs.mkdir(writable .. dir) end
            downloader:saveToFile(base .. name, writable .. name, LIST_ID + #wanted)
          end
        end
      end
      game.log("update: v%d lists %d new file(s)", list.version, #wanted)
      if #wanted == 0 then finish() end
      return
    end
    received = received + 1
    if received == #wanted then finish() end
  end)
  downloader:saveToFile(base .. "filelist", listPart, LIST_ID)
  Hud.set("update", "waiting", "asking " .. base)
end

return Update
