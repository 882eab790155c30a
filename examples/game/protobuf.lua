-- The game's protobuf codec: messages as tables over the low-level functions of
-- "protobuf.c". Encoding walks a table with a writer; decoding fills a table field by field
-- and expands a sub-message the first time it is read. Fields a message lacks read as their
-- defaults, so pairs() shows only what was on the wire.
--
--   register(set) / register_file(path)   a descriptor set (protoc -o, --include_imports)
--   encode(type, t [, func, ...])         bytes; or func(pointer, length, ...)'s result
--   decode(type, data [, length])         a table; false and the reason on bad data
--   pack(layout, ...) / unpack(layout, data [, length])   layout: "Type field1 field2 ..."
--   check(type [, field]), enum_id(enum, name), default(type), extract(t), lasterror()
local c = require "protobuf.c"

local M = {}
local P = c._env_new()
local GC = c._gc(P)

function M.lasterror() return c._last_error(P) end
function M.register(set) c._env_register(P, set) end
function M.register_file(path)
  local f = assert(io.open(path, "rb"))
  local set = f:read "*a"
  f:close()
  c._env_register(P, set)
end
function M.check(type_name, field) return c._env_type(P, type_name, field) end
function M.enum_id(enum_type, name) return c._env_enum_id(P, enum_type, name) end

local REPEATED = 128

-- Decoding ---------------------------------------------------------------------------------

local readers = {
  [1] = c._rmessage_integer,
  [2] = c._rmessage_real,
  [3] = function(m, k) return c._rmessage_integer(m, k, 0) ~= 0 end,
  [4] = c._rmessage_string,
  [5] = c._rmessage_string,
  [7] = c._rmessage_int64,
  [8] = c._rmessage_int32,
  [9] = c._rmessage_string,
  [10] = c._rmessage_int52,
  [11] = c._rmessage_uint52,
}

local lazy = {}        -- metatable of a sub-message not read yet: {type, bytes}
local message_meta = {}  -- type -> metatable serving that type's defaults
local meta_of

local function on_message(type_name, bytes) return setmetatable({ type_name, bytes }, lazy) end

local function expand(t)
  local type_name, bytes = rawget(t, 1), rawget(t, 2)
  t[1], t[2] = nil, nil
  setmetatable(t, meta_of(type_name))
  c._decode(P, on_message, t, type_name, bytes)
  return t
end

lazy.__index = function(t, key) return expand(t)[key] end

meta_of = function(type_name)
  local meta = message_meta[type_name]
  if meta then return meta end
  local instance = c._rmessage_new(P, type_name, "")
  c._add_rmessage(GC, instance)
  local scalars = {}
  meta = {
    __index = function(_, key)
      local v = scalars[key]
      if v ~= nil then return v end
      local code, sub = c._env_type(P, type_name, key)
      if code >= REPEATED then return {} end
      if code == 6 then return setmetatable({}, meta_of(sub)) end
      local read = readers[code]
      if not read then error(key, 0) end
      v = read(instance, key, 0)
      scalars[key] = v
      return v
    end,
  }
  message_meta[type_name] = meta
  return meta
end

function M.decode(type_name, data, length)
  local t = {}
  if not c._decode(P, on_message, t, type_name, data, length) then return false, c._last_error(P) end
  return setmetatable(t, meta_of(type_name))
end

function M.default(type_name) return setmetatable({}, meta_of(type_name)) end

-- Expands every sub-message of a decoded table, all the way down.
function M.extract(t)
  if getmetatable(t) == lazy then expand(t) end
  for _, v in pairs(t) do
    if type(v) == "table" then M.extract(v) end
  end
  return t
end

-- Encoding ---------------------------------------------------------------------------------

local writers = {
  [1] = c._wmessage_integer,
  [2] = c._wmessage_real,
  [3] = function(w, k, v) c._wmessage_integer(w, k, v and 1 or 0) end,
  [4] = c._wmessage_string,
  [5] = c._wmessage_string,
  [7] = c._wmessage_int64,
  [8] = c._wmessage_int32,
  [9] = c._wmessage_string,
  [10] = c._wmessage_int52,
  [11] = c._wmessage_uint52,
}

local function write_message(w, type_name, t)
  if getmetatable(t) == lazy then expand(t) end
  for k, v in pairs(t) do
    local code, sub = c._env_type(P, type_name, k)
    local repeated = code >= REPEATED
    if repeated then code = code - REPEATED end
    local write = writers[code]
    if code == 6 then
      write = function(w2, k2, v2) write_message(c._wmessage_message(w2, k2), sub, v2) end
    end
    if not write then error(k, 0) end
    if repeated then
      for _, x in ipairs(v) do write(w, k, x) end
    else
      write(w, k, v)
    end
  end
end

function M.encode(type_name, t, func, ...)
  local w = c._wmessage_new(P, type_name)
  local ok, err = pcall(write_message, w, type_name, t)
  if not ok then
    c._wmessage_delete(w)
    error(err, 0)
  end
  local result
  if func then
    local pointer, length = c._wmessage_buffer(w)
    result = func(pointer, length, ...)
  else
    result = c._wmessage_buffer_string(w)
  end
  c._wmessage_delete(w)
  return result
end

-- Patterns ---------------------------------------------------------------------------------

local codes = {
  [1] = { "%d", "i" }, [2] = { "%F", "r" }, [3] = { "%d", "b" }, [4] = { "%d", "i" },
  [5] = { "%s", "s" }, [6] = { "%s", "m" }, [7] = { "%D", "x" }, [8] = { "%d", "p" },
  [9] = { "%s", "s" }, [10] = { "%D", "d" }, [11] = { "%D", "u" },
}
local patterns = {}

local function pattern(layout)
  local p = patterns[layout]
  if p then return p end
  local type_name, fields = layout:match("^%s*(%S+)(.*)$")
  local format, letters = { "@" }, {}
  for field in fields:gmatch("%S+") do
    local code = c._env_type(P, type_name, field)
    if code == 0 then error(field, 0) end
    if code >= REPEATED then
      format[#format + 1] = field .. " %a"
      letters[#letters + 1] = codes[code - REPEATED][2]:upper()
    else
      format[#format + 1] = field .. " " .. codes[code][1]
      letters[#letters + 1] = codes[code][2]
    end
  end
  letters = table.concat(letters)
  p = { c._pattern_new(P, type_name, table.concat(format, " ")), letters, c._pattern_size(letters) }
  c._add_pattern(GC, p[1])
  patterns[layout] = p
  return p
end

function M.pack(layout, ...)
  local p = pattern(layout)
  return c._pattern_pack(p[1], p[2], p[3], ...)
end

function M.unpack(layout, data, length)
  local p = pattern(layout)
  return c._pattern_unpack(p[1], p[2], p[3], data, length)
end

return M
