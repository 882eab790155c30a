-- Calls of the fuzz target. Each returns nil when the module behaved, or a text saying what
-- it got wrong; script errors raised by the modules for bad input are expected.
local cmsgpack = package.loaded["cmsgpack"]
local struct = package.loaded["struct"]
local protobuf = package.loaded["protobuf.c"]
local tunpack = unpack

-- Deep comparison with raw reads (decoded messages read defaults through metatables).
-- Table keys are new tables on every unpack, so under them only the key count is compared.
local function same(a, b)
  if type(a) ~= type(b) then return false end
  if type(a) ~= "table" then return a == b or (a ~= a and b ~= b) end
  local na, nb = 0, 0
  for k, v in pairs(a) do
    na = na + 1
    if type(k) ~= "table" and not same(v, rawget(b, k)) then return false end
  end
  for _ in pairs(b) do nb = nb + 1 end
  return na == nb
end

local function results(ok, ...) return ok, select("#", ...), { ... } end

local M = {}

-- What unpacks packs again, and unpacks to the same values.
function M.msgpack(data)
  local ok, n, values = results(pcall(cmsgpack.unpack, data))
  -- Very many values would not fit the argument list of the repack; nothing to learn there.
  if not ok or n == 0 or n > 1000 then return nil end
  local packed_ok, packed = pcall(cmsgpack.pack, tunpack(values, 1, n))
  if not packed_ok then return "unpacked values do not pack: " .. tostring(packed) end
  local again_ok, m, again = results(pcall(cmsgpack.unpack, packed))
  if not again_ok then return "repacked data does not unpack: " .. tostring(again[1]) end
  if m ~= n then return "repacked data holds " .. m .. " values, not " .. n end
  for i = 1, n do
    if not same(values[i], again[i]) then return "value " .. i .. " changed in a round trip" end
  end
  return nil
end

-- From the first byte, a fixed-size format unpacks exactly when the data holds its size,
-- and the next position is right after it.
function M.struct(format, data, start)
  local ok, n, values = results(pcall(struct.unpack, format, data, start))
  if start ~= 1 then return nil end
  local sized, size = pcall(struct.size, format)
  if not sized then return nil end
  if not ok then
    local err = tostring(values[1])
    if #data >= size and not err:find("too many results", 1, true) then
      return "format of " .. size .. " bytes refused " .. #data .. " bytes: " .. err
    end
    return nil
  end
  if #data < size then return "format of " .. size .. " bytes read only " .. #data .. " bytes" end
  if values[n] ~= size + 1 then return "next position " .. tostring(values[n]) .. " after " .. size .. " bytes" end
  return nil
end

-- What decodes encodes again (64-bit values beyond a number's precision aside) and decodes
-- to the same table.
function M.protobuf(type_name, data)
  local ok, decoded = pcall(protobuf.decode, type_name, data)
  if not ok then return nil end
  local encoded_ok, encoded = pcall(protobuf.encode, type_name, decoded)
  if not encoded_ok then
    local err = tostring(encoded)
    if err:find("cannot hold", 1, true) then return nil end
    return "decoded table does not encode: " .. err
  end
  local again_ok, again = pcall(protobuf.decode, type_name, encoded)
  if not again_ok then return "re-encoded message does not decode: " .. tostring(again) end
  if not same(decoded, again) then return "message changed in a round trip" end
  return nil
end

-- The low-level function set over its own environment. The descriptor set itself, decoded
-- with the types every environment knows, lists the fields of each message for the patterns.
local P = protobuf._env_new()
protobuf._env_register(P, descriptor_set)

local function decode_deep(type_name, data, depth)
  local t = {}
  local function cb(tn, bytes)
    if depth > 50 then return bytes end
    return decode_deep(tn, bytes, depth + 1)
  end
  if not protobuf._decode(P, cb, t, type_name, data) then return nil end
  return t
end

local fields_of = {}  -- message full name -> its field names
do
  local set = assert(decode_deep("google.protobuf.FileDescriptorSet", descriptor_set, 0))
  local function walk(scope, m)
    local name = scope .. "." .. m.name
    local names = {}
    for _, f in ipairs(m.field or {}) do names[#names + 1] = f.name end
    fields_of[name] = names
    for _, n in ipairs(m.nested_type or {}) do walk(name, n) end
  end
  for _, file in ipairs(set.file) do
    for _, m in ipairs(file.message_type or {}) do walk(file.package, m) end
  end
end

local readers = {
  [1] = "_rmessage_integer", [2] = "_rmessage_real", [3] = "_rmessage_integer", [4] = "_rmessage_string",
  [5] = "_rmessage_string", [7] = "_rmessage_int64", [8] = "_rmessage_int32", [9] = "_rmessage_string",
  [10] = "_rmessage_int52", [11] = "_rmessage_uint52",
}

-- Reads every present field of a reader, sub-messages included.
local function read_all(m, type_name, depth)
  local key, code = protobuf._rmessage_nextkey(m)
  while key do
    local n = protobuf._rmessage_size(m, key)
    local base = code % 128
    if n < 1 then return "present field " .. key .. " has size " .. n end
    for i = 0, (code >= 128 and n or 1) - 1 do
      if base == 6 then
        local _, sub = protobuf._env_type(P, type_name, key)
        if depth < 50 then
          local problem = read_all(protobuf._rmessage_message(m, key, i), sub, depth + 1)
          if problem then return problem end
        end
      else
        if readers[base] then protobuf[readers[base]](m, key, i) end
      end
    end
    key, code = protobuf._rmessage_nextkey(m, key)
  end
  return nil
end

-- _decode and a reader take the same bytes: a reader that decodes means _decode does.
function M.pbc_decode(type_name, data)
  local t = {}
  local decoded = protobuf._decode(P, function(_, bytes) return bytes end, t, type_name, data)
  decode_deep(type_name, data, 0)
  local m = protobuf._rmessage_new(P, type_name, data)
  if not m then return nil end
  local problem = read_all(m, type_name, 0)
  protobuf._rmessage_delete(m)
  if problem then return problem end
  if not decoded then return "a reader decodes what _decode refuses" end
  return nil
end

local codes = {
  [1] = { "%d", "i" }, [2] = { "%F", "r" }, [3] = { "%d", "b" }, [4] = { "%d", "i" },
  [5] = { "%s", "s" }, [6] = { "%s", "m" }, [7] = { "%D", "x" }, [8] = { "%d", "p" },
  [9] = { "%s", "s" }, [10] = { "%D", "d" }, [11] = { "%D", "u" },
}
local patterns = {}
local function pattern_of(type_name)
  local p = patterns[type_name]
  if p then return p end
  local format, letters = { "@" }, {}
  for _, field in ipairs(fields_of[type_name]) do
    local code = protobuf._env_type(P, type_name, field)
    if code >= 128 then
      format[#format + 1] = field .. " %a"
      letters[#letters + 1] = codes[code - 128][2]:upper()
    elseif code ~= 0 then
      format[#format + 1] = field .. " " .. codes[code][1]
      letters[#letters + 1] = codes[code][2]
    end
  end
  letters = table.concat(letters)
  p = { protobuf._pattern_new(P, type_name, table.concat(format, " ")), letters, protobuf._pattern_size(letters) }
  patterns[type_name] = p
  return p
end

-- Sub-message values point into their data: compare their lengths only.
local function comparable(v)
  if type(v) ~= "table" then return v end
  if type(v[1]) == "userdata" then return v[2] end
  local out = {}
  for i, x in ipairs(v) do out[i] = comparable(x) end
  return out
end
local function exact(v)
  if type(v) == "number" then return v ~= v or math.abs(v) < 2^53 end
  if type(v) == "table" then
    for _, x in ipairs(v) do if not exact(x) then return false end end
  end
  return true
end

-- What a pattern unpacks packs again and unpacks to the same values.
function M.pbc_pattern(type_name, data)
  local p = pattern_of(type_name)
  local n, values = select("#", protobuf._pattern_unpack(p[1], p[2], p[3], data)), { protobuf._pattern_unpack(p[1], p[2], p[3], data) }
  if n == 0 then return nil end
  if n ~= #p[2] then return "unpack gave " .. n .. " values for " .. #p[2] .. " letters" end
  for i = 1, n do
    if not exact(values[i]) then return nil end
  end
  local ok, packed = pcall(protobuf._pattern_pack, p[1], p[2], p[3], tunpack(values, 1, n))
  if not ok then return "unpacked values do not pack: " .. tostring(packed) end
  local again = { protobuf._pattern_unpack(p[1], p[2], p[3], packed) }
  for i = 1, n do
    if not same(comparable(values[i]), comparable(again[i])) then return "value " .. i .. " changed in a round trip" end
  end
  return nil
end

return M
