-- Text on screen: TrueType labels when the engine offers them, else (and for the title)
-- the pixel font, one batched sprite a character from named glyph frames.
local Art = require "game.art"

local Text = {}

local glyphs = nil  -- character -> frame name
local fontTexture = nil

local function loadPixelFont()
  if glyphs then return fontTexture ~= nil end
  glyphs = {}
  fontTexture = Art.texture("images/font.png")
  local layout = getFileData("images/font.txt")
  if not fontTexture or not layout then return false end
  local columns, cw, ch, chars = layout:match("^(%d+) (%d+) (%d+)\n([^\n]*)")
  columns, cw, ch = tonumber(columns), tonumber(cw), tonumber(ch)
  local cache = SpriteFrameCache:getInstance()
  for i = 1, #chars do
    local c = chars:sub(i, i)
    local col, row = (i - 1) % columns, math.floor((i - 1) / columns)
    local name = "glyph:" .. c
    cache:addSpriteFrame(SpriteFrame:createWithTexture(fontTexture, Rect(col * cw, row * ch, cw - 1, ch - 1)), name)
    glyphs[c] = name
  end
  Text.cell = cw
  Text.layout = { columns = columns, cw = cw, ch = ch, chars = chars }
  return true
end

-- A bitmap-font description of the pixel font, written once to the writable directory with
-- the page picture's absolute path (the package stores pictures under their content hash).
local fntPath = nil
local function bitmapFont()
  if fntPath ~= nil then return fntPath end
  fntPath = false
  if not LabelBMFont or not loadPixelFont() then return false end
  local page = FileUtils:getInstance():fullPathForFilename(Art.path("images/font.png"))
  if page:sub(1, 1) ~= "/" then page = lfs.currentdir() .. "/" .. page end
  TextureCache:getInstance():addImage(page):setAliasTexParameters()
  local t = Text.layout
  local lines = {
    string.format("common lineHeight=%d base=%d scaleW=%d scaleH=%d pages=1", t.ch, t.ch - 1, t.columns * t.cw, math.ceil(#t.chars / t.columns) * t.ch),
    string.format('page id=0 file="%s"', page),
  }
  for i = 1, #t.chars do
    local col, row = (i - 1) % t.columns, math.floor((i - 1) / t.columns)
    lines[#lines + 1] = string.format("char id=%d x=%d y=%d width=%d height=%d xoffset=0 yoffset=0 xadvance=%d page=0",
      t.chars:byte(i), col * t.cw, row * t.ch, t.cw - 1, t.ch - 1, t.cw)
  end
  local path = game.writable .. "pixel.fnt"
  local file = io.open(path, "w")
  if not file then return false end
  file:write(table.concat(lines, "\n"), "\n")
  file:close()
  fntPath = path
  return fntPath
end

local function color3(c) return Color3B(c[1], c[2], c[3]) end

-- A line of pixel text; the handle's set(str) replaces it.
function Text.pixel(parent, str, x, y, scale, color, align, z)
  if not loadPixelFont() then return { set = function() end } end
  local batch = SpriteBatchNode:createWithTexture(fontTexture, 32)
  batch:setScale(scale)
  parent:addChild(batch, z or 5)
  local handle = { node = batch }
  function handle.set(_, s)
    s = tostring(s):upper()
    batch:removeAllChildrenWithCleanup(true)
    for i = 1, #s do
      local name = glyphs[s:sub(i, i)] or glyphs["?"]
      local sprite = Sprite:createWithSpriteFrameName(name)
      sprite:setAnchorPoint(Point(0, 0))
      sprite:setPosition((i - 1) * Text.cell, 0)
      sprite:setColor(color3(color))
      batch:addChild(sprite)
    end
    batch:setPosition(x - #s * Text.cell * scale * (align or 0), y)
  end
  handle:set(str)
  return handle
end

-- A bitmap-font label of the pixel font where the engine has them, else batched glyphs.
function Text.bitmap(parent, str, x, y, scale, color, align, z)
  local fnt = bitmapFont()
  if fnt then
    local label = LabelBMFont:create(tostring(str):upper(), fnt)
    if label then
      label:setScale(scale)
      label:setAnchorPoint(Point(align or 0, 0))
      label:setPosition(x, y)
      label:setColor(color3(color))
      parent:addChild(label, z or 5)
      return { node = label, set = function(_, s) label:setString(tostring(s):upper()) end }
    end
  end
  return Text.pixel(parent, str, x, y, scale, color, align, z)
end

-- The TrueType font of the package as a path the engine opens.
local function fontPath()
  local real = Art.path("fonts/game.ttf")
  return real and FileUtils:getInstance():fullPathForFilename(real)
end

-- A TrueType label of the given pixel size, or the pixel font where there is none.
function Text.label(parent, str, x, y, size, color, align, z)
  local path = LabelTTF and fontPath()
  if path then
    local ok, label = pcall(LabelTTF.create, LabelTTF, tostring(str), path, size)
    if ok and label then
      label:setAnchorPoint(Point(align or 0, 0))
      label:setPosition(x, y)
      label:setColor(color3(color))
      parent:addChild(label, z or 5)
      return { node = label, set = function(_, s) label:setString(tostring(s)) end }
    end
  end
  local scale = size >= 20 and 3 or 2
  return Text.pixel(parent, str, x, y, scale, color, align, z)
end

-- A frame node of the given size centred on its position, filled with a colour: what input
-- windows are built on (the frame clips the field to its box).
function Text.frame(width, height, color)
  local frame = MCFrame:createWithBox(Rect(-width / 2, -height / 2, width, height))
  local fill = LayerColor:create(Color4B(color[1], color[2], color[3], 255), width, height)
  fill:setPosition(-width / 2, -height / 2)
  frame:addChild(fill, -1)
  return frame
end

-- A rich-text label from the glyph atlas (markup goes through the game's tag handler), or
-- nil where the build has none.
function Text.rich(str, size, width, height, alignment)
  if not TLLabelRichTex then return nil end
  local label
  if width then
    label = TLLabelRichTex:create(str, size, Size(width, height or size + 4), alignment or Image.kAlignTopLeft, nil)
  else
    label = TLLabelRichTex:create(str, size)
  end
  return label
end

return Text
