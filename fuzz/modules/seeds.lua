-- Seed inputs of fuzz_modules, as the values they carry. Run by seedgen, which provides
-- emit(name, bytes), descriptor_set, codec_types and the CALL_* selectors.
local cmsgpack = package.loaded["cmsgpack"]
local struct = package.loaded["struct"]
local protobuf = package.loaded["protobuf.c"]
protobuf.register(descriptor_set)

local function msgpack(name, ...)
  emit("msgpack_" .. name, string.char(CALL_MSGPACK) .. cmsgpack.pack(...))
end

-- start 0 reads from the first byte.
local function packed(name, start, format, ...)
  emit("struct_" .. name, string.char(CALL_STRUCT, start) .. format .. "\0" .. struct.pack(format, ...))
end

-- Each message seeds the table decoder and the low-level decoder and pattern alike.
local function message(name, type_name, value)
  local bytes = protobuf.encode(type_name, value)
  emit("protobuf_" .. name, string.char(CALL_PROTOBUF, codec_types[type_name]) .. bytes)
  emit("pbc_decode_" .. name, string.char(CALL_PBC_DECODE, codec_types[type_name]) .. bytes)
  emit("pbc_pattern_" .. name, string.char(CALL_PBC_PATTERN, codec_types[type_name]) .. bytes)
end

msgpack("scalars", nil, true, false, 0, -1, 127, 128, -33, 65535, 4294967296, -2147483649, 0.5, 1e300, "")
msgpack("strings", "short", string.rep("x", 40), string.rep("y", 300), string.rep("z", 60000))
msgpack("tables", { 1, 2, 3 }, { a = 1, b = { c = { "deep" } } }, { [1] = "one", [3] = "three" }, {})
local nest = {}
for _ = 1, 31 do nest = { nest } end
msgpack("nested", nest)

packed("ints", 0, "<bBhHlLTi3I5", -1, 255, -300, 65000, -5, 7, 9, -8388608, 1099511627775)
packed("floats", 0, ">fd=f", 1.5, -2.25, 3.0)
packed("aligned", 0, "!4 b i h !8 d x", 1, 2, 3, 4.5)
packed("strings", 0, "z s c5", "zero", "ended", "fixed")
packed("counted", 0, "B c0 >I2 c0", 3, "abc", 2, "de")
packed("offset", 3, "i2", 513)

message("scalars", "fuzzcodec.Scalars", {
  i32 = -1, i64 = -9007199254740992, u32 = 4294967295, u64 = 9007199254740992, s32 = -2147483648,
  s64 = 123456789, f32 = 4000000000, f64 = 1, sf32 = -2, sf64 = -3, fl = 0.25, db = -1e-300,
  flag = false, text = "text", blob = "\0\1\2\255", colour = "BLUE",
})
message("bag", "fuzzcodec.Bag", {
  owner = "me", points = { { x = 1, y = -1 }, { x = 0, y = 0 } }, packed_ints = { 1, -1, 300 },
  loose_ints = { -5, 5 }, names = { "a", "" }, colours = { "RED", 3 }, weights = { 0.5, -0.5 },
  by_name = { home = { x = 3, y = 4 } }, by_id = { [7] = "seven", [-7] = "minus" },
  by_flag = { [true] = "RIGHT", [false] = 0 }, by_slot = { [2] = { text = "slot" } }, word = "chosen",
})
message("bag_spot", "fuzzcodec.Bag", { owner = "", spot = { x = -9, y = 9 } })
local tree = { label = "leaf" }
for i = 1, 20 do tree = { label = "n" .. i, left = tree, kids = { { label = "k" } } } end
message("tree", "fuzzcodec.Tree", tree)
message("point", "fuzzcodec.Point", { x = 2147483647, y = -2147483648 })
message("open", "fuzzcodec3.Open", {
  count = 3, name = "open", mood = 5, moods = { "ANGRY", 9 }, ratio = -0.0, raw = "raw",
  children = { kid = { count = 1, mood = "CALM" } },
})
