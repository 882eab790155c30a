-- The update flow as the game's scripts run it: fetch the server's file list, download every
-- file whose stored path the installed list does not have into the writable directory, then
-- the list itself, reload the asset manager and use the new scripts. The server's address is
-- in the writable directory's "server.txt". Ends with "update flow: ok" or a "FAIL" line.
local pb = require "protobuf.c"

local function fail(what)
  print("FAIL update flow: " .. tostring(what))
  os.exit(1)
end

local function check(cond, what)
  if not cond then fail(what) end
end

local assets = AssetsManager:sharedAssetsManager()
local writable = FileUtils:getInstance():getWritablePath()
local base = getExternalData("server.txt")
check(base, "no server.txt in the writable directory")
check(require("updatable") == "old", "the packaged script comes first")
check(assets:getVersion() == 1, "packaged version " .. assets:getVersion())
pb.register(getFileData("config/files.desc"))

-- The stored path of a manifest entry: the hash split after two characters, then the
-- logical name's part from its last ".".
local function realPath(item)
  return item.md5:sub(1, 2) .. "/" .. item.md5:sub(3) .. (item.url:match("^.*(%..*)$") or "")
end

local downloader = CHttpDownloader:sharedHttpDownloader()
local steps, nextId = {}, 0
local written, expected = 0, 0

local function request(onDone, url, path)
  nextId = nextId + 1
  steps[nextId] = onDone
  if path then
    downloader:saveToFile(url, path, nextId)
  else
    downloader:getContent(url, nextId)
  end
end

downloader:register_progress_callback(function(bytes) written = written + bytes end)
downloader:register_callback(function(id, code, text, length)
  local onDone = steps[id]
  check(onDone, "an answer nobody asked for: " .. tostring(id))
  steps[id] = nil
  local ok, err = pcall(onDone, code, text, length)
  if not ok then fail(err) end
end)

local function finish()
  check(assets:Load(), "Load() of the downloaded list")
  check(assets:getVersion() == 2, "version after the update " .. assets:getVersion())
  package.loaded["updatable"] = nil
  check(require("updatable") == "new", "the updated script after Load()")
  check(getFileData("data/added.txt") == "added\n", "a file the update added")
  check(getFileData("data/same.txt") == "same\n", "an unchanged file from the package")
  -- Progress arrives after the answers of the same frame: look a frame later.
  local entry
  entry = Director:getInstance():getScheduler():scheduleScriptFunc(function()
    Director:getInstance():getScheduler():unscheduleScriptEntry(entry)
    check(written == expected, "progress " .. written .. " of " .. expected .. " bytes")
    CHttpDownloader:purgeSharedHttpDownloader()
    print("update flow: ok")
    os.exit(0)
  end, 0, false)
end

request(function(code, list, length)
  check(code == 0 and length == #list, "file list download: " .. tostring(code) .. " " .. tostring(list))
  local files = pb.decode("config.FileList", list)
  check(files.version == 2, "server list version " .. tostring(files.version))
  local pending = 0
  local function saveList()
    expected = expected + length
    request(function(code, err)
      check(code == 0, "saving the file list: " .. tostring(err))
      finish()
    end, base .. "/filelist", "filelist")
  end
  for _, item in ipairs(files.files) do
    local path = realPath(item)
    if assets:getRealPath(item.url) ~= path then
      lfs.mkdir(writable .. path:sub(1, 2))
      pending = pending + 1
      expected = expected + item.size
      request(function(code, err)
        check(code == 0, "downloading " .. item.url .. ": " .. tostring(err))
        pending = pending - 1
        if pending == 0 then saveList() end
      end, base .. "/" .. path, path)
    end
  end
  check(pending == 2, "changed files " .. pending)
end, base .. "/filelist")
