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

return M
