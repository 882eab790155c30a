/*
 * Reads a text .fnt description into glyph tables and lays a string out as sprites cut from the
 * font's page images. Parsed fonts sit in one cache keyed by full path, and labels share them
 * through shared pointers. A label keeps one batch node per loadable page. New text, width or
 * alignment rebuilds the glyph sprites from scratch, while colour and opacity changes only
 * recolour the existing ones. Layout counts in page pixels and divides by the content scale factor
 * when it places sprites.
 */
#include "engine/gl/LabelBMFont.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "engine/Director.h"
#include "engine/FileUtils.h"
#include "engine/Log.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/SpriteBatchNode.h"
#include "engine/gl/TextImage.h"
#include "engine/gl/TextureCache.h"

namespace engine {

namespace {

// "tag key=value key="quoted value" ..." into the tag and its pairs.
std::string parseLine(const std::string& line, std::map<std::string, std::string>& kv) {
  // The caller passes the same map for line after line, so leftovers must go first.
  kv.clear();
  size_t i = 0;
  const size_t n = line.size();
  auto skipSpace = [&] {
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  };
  skipSpace();
  size_t start = i;
  while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
  std::string tag = line.substr(start, i - start);
  // Each round takes one key and its optional value. A key without '=' is stored with an empty
  // value, and a repeated key keeps its last value. Quotes let a value hold spaces: file="my
  // font.png" gives my font.png.
  while (i < n) {
    skipSpace();
    start = i;
    while (i < n && line[i] != '=' && line[i] != ' ' && line[i] != '\t') ++i;
    std::string key = line.substr(start, i - start);
    std::string value;
    if (i < n && line[i] == '=') {
      ++i;
      if (i < n && line[i] == '"') {
        ++i;
        start = i;
        while (i < n && line[i] != '"') ++i;
        value = line.substr(start, i - start);
        // With no closing quote the value runs to the end of the line and there is nothing to step
        // over.
        if (i < n) ++i;
      } else {
        start = i;
        while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        value = line.substr(start, i - start);
      }
    }
    if (!key.empty()) kv[key] = value;
  }
  return tag;
}

// A missing key gives 0 even where lo is -1, so a char line without a page lands on page 0.
// Present values are clamped: 70000 with hi 65536 gives 65536.
int intOf(const std::map<std::string, std::string>& kv, const char* key, int lo, int hi) {
  auto it = kv.find(key);
  if (it == kv.end()) return 0;
  long v = std::strtol(it->second.c_str(), nullptr, 10);
  return int(std::max<long>(lo, std::min<long>(hi, v)));
}

std::map<std::string, std::shared_ptr<BMFontConfig>>& configCache() {
  static auto* cache = new std::map<std::string, std::shared_ptr<BMFontConfig>>();
  return *cache;
}

constexpr int kMaxCoord = 1 << 16;

}  // namespace

// Entries past the limits are skipped rather than failing the font, and unknown tags are ignored.
std::shared_ptr<BMFontConfig> BMFontConfig::parse(const std::string& text, const std::string& dir) {
  if (text.size() > kMaxFileBytes) return nullptr;
  auto cfg = std::make_shared<BMFontConfig>();
  bool sawCommon = false;
  std::map<std::string, std::string> kv;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::string tag = parseLine(line, kv);
    if (tag == "common") {
      cfg->lineHeight = intOf(kv, "lineHeight", 0, kMaxCoord);
      cfg->base = intOf(kv, "base", -kMaxCoord, kMaxCoord);
      const int pages = intOf(kv, "pages", 0, kMaxPages);
      // Grows only, because page lines may come before the common line and their names must
      // survive.
      if (int(cfg->pages.size()) < pages) cfg->pages.resize(size_t(pages));
      sawCommon = true;
    } else if (tag == "page") {
      // Clamping sends an id of 99 to 64 and -5 to -1, both of which the range check below
      // refuses.
      const int id = intOf(kv, "id", -1, kMaxPages);
      auto file = kv.find("file");
      if (id < 0 || id >= kMaxPages || file == kv.end() || file->second.empty()) continue;
      if (int(cfg->pages.size()) <= id) cfg->pages.resize(size_t(id) + 1);
      cfg->pages[size_t(id)] = FileUtils::isAbsolutePath(file->second) ? file->second : dir + file->second;
    } else if (tag == "char") {
      if (cfg->glyphs.size() >= kMaxGlyphs || !kv.count("id")) continue;
      Glyph g;
      const int id = intOf(kv, "id", -1, 0x10FFFF);
      g.x = intOf(kv, "x", 0, kMaxCoord);
      g.y = intOf(kv, "y", 0, kMaxCoord);
      g.width = intOf(kv, "width", 0, kMaxCoord);
      g.height = intOf(kv, "height", 0, kMaxCoord);
      g.xoffset = intOf(kv, "xoffset", -kMaxCoord, kMaxCoord);
      g.yoffset = intOf(kv, "yoffset", -kMaxCoord, kMaxCoord);
      g.xadvance = intOf(kv, "xadvance", -kMaxCoord, kMaxCoord);
      g.page = intOf(kv, "page", -1, kMaxPages);
      if (id >= 0 && g.page >= 0 && g.page < kMaxPages) cfg->glyphs[id] = g;
    } else if (tag == "kerning") {
      if (cfg->kerning.size() >= kMaxKerning) continue;
      // The key is ordered: the pair (A, V) does not apply to V followed by A.
      cfg->kerning[{intOf(kv, "first", -1, 0x10FFFF), intOf(kv, "second", -1, 0x10FFFF)}] =
          intOf(kv, "amount", -kMaxCoord, kMaxCoord);
    }
  }
  if (!sawCommon || cfg->glyphs.empty()) return nullptr;
  return cfg;
}

// Only successful parses are cached, so a font that failed is read again on the next call.
std::shared_ptr<BMFontConfig> BMFontConfig::load(const std::string& fntFile) {
  const std::string full = FileUtils::getInstance()->fullPathForFilename(fntFile);
  auto& cache = configCache();
  auto it = cache.find(full);
  if (it != cache.end()) return it->second;
  unsigned long size = 0;
  unsigned char* bytes = readWholeFile(full, &size);
  if (!bytes) {
    log("LabelBMFont: cannot read \"%s\"", fntFile.c_str());
    return nullptr;
  }
  std::shared_ptr<BMFontConfig> cfg;
  if (size <= kMaxFileBytes) {
    const size_t slash = full.rfind('/');
    // The directory keeps its slash, since parse() simply prepends it: fonts/a.fnt gives fonts/.
    cfg = parse(std::string(reinterpret_cast<char*>(bytes), size), slash == std::string::npos ? "" : full.substr(0, slash + 1));
  }
  delete[] bytes;
  if (!cfg) {
    log("LabelBMFont: \"%s\" is no bitmap font", fntFile.c_str());
    return nullptr;
  }
  cache[full] = cfg;
  return cfg;
}

// Existing labels hold their own reference to the font, so the glyph pointers used in layout()
// stay valid.
void BMFontConfig::purgeCache() { configCache().clear(); }

LabelBMFont* LabelBMFont::create(const std::string& text, const std::string& fntFile, float width, Alignment alignment) {
  LabelBMFont* l = new LabelBMFont();
  if (!l->initWithString(text, fntFile, width, alignment)) {
    delete l;
    return nullptr;
  }
  l->autorelease();
  return l;
}

LabelBMFont::~LabelBMFont() = default;

bool LabelBMFont::initWithString(const std::string& text, const std::string& fntFile, float width,
                                 Alignment alignment) {
  m_pConfig = BMFontConfig::load(fntFile);
  if (!m_pConfig) return false;
  m_strFntFile = fntFile;
  m_fWidth = std::max(0.0f, width);
  m_eAlignment = alignment;
  m_bCascadeColor = m_bCascadeOpacity = true;
  setAnchorPoint(Point(0.5f, 0.5f));
  for (const std::string& page : m_pConfig->pages) {
    Texture2D* tex = page.empty() ? nullptr : TextureCache::getInstance()->addImage(page);
    SpriteBatchNode* batch = tex ? SpriteBatchNode::createWithTexture(tex) : nullptr;
    if (batch) addChild(batch);
    // A page that did not load still takes a slot, which keeps the index equal to the page id.
    m_vecPages.push_back(batch);
  }
  m_strText = text;
  layout();
  return true;
}

size_t LabelBMFont::getGlyphCount() const {
  size_t n = 0;
  for (SpriteBatchNode* b : m_vecPages)
    if (b) n += b->getChildrenCount();
  return n;
}

// Works in three passes: break the text into lines of pen positions, measure the lines, then
// create the sprites. m_pConfig must be set.
void LabelBMFont::layout() {
  for (SpriteBatchNode* b : m_vecPages)
    if (b) b->removeAllChildrenWithCleanup(true);
  const float scale = Director::getInstance()->getContentScaleFactor();
  const BMFontConfig& cfg = *m_pConfig;
  const float wrapPx = m_fWidth * scale;

  struct Placed {
    const BMFontConfig::Glyph* g;
    int codepoint;
    float x;  // pen position in pixels within the line
  };
  struct Line {
    std::vector<Placed> glyphs;
    float width = 0;  // to the end of the last non-space advance
  };
  std::vector<Line> lines(1);
  float pen = 0;
  int prev = -1;
  // Trailing spaces do not count, so centred and right-aligned lines are placed by their visible
  // text.
  auto finishWidth = [](Line& l) {
    l.width = 0;
    for (const Placed& p : l.glyphs)
      if (p.codepoint != ' ') l.width = std::max(l.width, p.x + float(p.g->xadvance));
  };
  for (size_t i = 0; i < m_strText.size();) {
    const int cp = decodeUTF8(m_strText, &i);
    if (cp < 0 || cp == '\r') continue;
    if (cp == '\n') {
      lines.emplace_back();
      pen = 0;
      prev = -1;
      continue;
    }
    auto it = cfg.glyphs.find(cp);
    // A character the font lacks moves nothing and leaves prev alone, so its neighbours are kerned
    // as if adjacent.
    if (it == cfg.glyphs.end()) continue;
    const BMFontConfig::Glyph* g = &it->second;
    if (prev >= 0) {
      auto k = cfg.kerning.find({prev, cp});
      if (k != cfg.kerning.end()) pen += float(k->second);
    }
    Line& cur = lines.back();
    // A space never starts a wrap, and the first glyph of a line is accepted however wide it is.
    // With advances of 10 and a wrap width of 50, "aaa bbb" overflows at the second b (50 + 10):
    // the cut falls after the space, the first b moves to x 0 and the pen goes from 50 to 10.
    if (wrapPx > 0 && cp != ' ' && !cur.glyphs.empty() && pen + float(g->xadvance) > wrapPx) {
      // Move the current word to a new line; a word longer than the width breaks here.
      size_t cut = cur.glyphs.size();
      for (size_t k = cur.glyphs.size(); k > 0; --k) {
        if (cur.glyphs[k - 1].codepoint == ' ') {
          cut = k;
          break;
        }
      }
      Line next;
      if (cut < cur.glyphs.size()) {
        const float shift = cur.glyphs[cut].x;
        for (size_t k = cut; k < cur.glyphs.size(); ++k) {
          Placed p = cur.glyphs[k];
          p.x -= shift;
          next.glyphs.push_back(p);
        }
        pen -= shift;
        cur.glyphs.resize(cut);
      } else {
        pen = 0;
      }
      lines.push_back(std::move(next));
    }
    // Fetched anew because push_back may have moved the lines and left cur dangling.
    lines.back().glyphs.push_back({g, cp, pen});
    pen += float(g->xadvance);
    prev = cp;
  }
  float widest = 0;
  for (Line& l : lines) {
    finishWidth(l);
    widest = std::max(widest, l.width);
  }
  const float boxW = wrapPx > 0 ? wrapPx : widest;
  const float totalH = float(lines.size()) * float(cfg.lineHeight);
  for (size_t li = 0; li < lines.size(); ++li) {
    const Line& l = lines[li];
    float shift = 0;
    if (m_eAlignment == kAlignmentCenter) shift = (boxW - l.width) / 2;
    else if (m_eAlignment == kAlignmentRight) shift = boxW - l.width;
    const float top = totalH - float(li) * float(cfg.lineHeight);  // y-up, pixels
    for (const Placed& p : l.glyphs) {
      const BMFontConfig::Glyph& g = *p.g;
      // Glyphs without pixels or without a loaded page get no sprite, but their advance has
      // already moved the pen.
      if (g.width == 0 || g.height == 0 || size_t(g.page) >= m_vecPages.size() || !m_vecPages[size_t(g.page)]) continue;
      SpriteBatchNode* batch = m_vecPages[size_t(g.page)];
      Sprite* s = Sprite::createWithTexture(batch->getTexture(),
                                            Rect(g.x / scale, g.y / scale, g.width / scale, g.height / scale));
      if (!s) continue;
      // The position is the glyph's centre. Font offsets run down from the line top while node
      // coordinates run up, hence the subtraction: top 40, yoffset 4 and height 10 give 31 pixels.
      s->setPosition((shift + p.x + g.xoffset + g.width / 2.0f) / scale, (top - g.yoffset - g.height / 2.0f) / scale);
      batch->addChild(s);
    }
  }
  setContentSize(Size(boxW / scale, totalH / scale));
  // The sprites are new and have yet to receive the label's colour and opacity.
  applyColor();
}

void LabelBMFont::applyColor() {
  for (SpriteBatchNode* b : m_vecPages) {
    if (!b) continue;
    for (Node* n : b->getChildren()) {
      // The cast relies on layout() adding nothing but Sprites to the batches.
      Sprite* s = static_cast<Sprite*>(n);
      s->updateDisplayedColor(m_tDisplayedColor);
      s->updateDisplayedOpacity(m_cDisplayedOpacity);
    }
  }
}

void LabelBMFont::setString(const std::string& text) {
  if (text == m_strText) return;
  m_strText = text;
  layout();
}

void LabelBMFont::setWidth(float width) {
  m_fWidth = std::max(0.0f, width);
  layout();
}

void LabelBMFont::setAlignment(Alignment alignment) {
  m_eAlignment = alignment;
  layout();
}

void LabelBMFont::setColor(const Color3B& color) {
  // The base class goes first, as applyColor() reads the displayed colour it maintains.
  NodeRGBA::setColor(color);
  applyColor();
}

void LabelBMFont::setOpacity(uint8_t opacity) {
  NodeRGBA::setOpacity(opacity);
  applyColor();
}

void LabelBMFont::updateDisplayedColor(const Color3B& parentColor) {
  NodeRGBA::updateDisplayedColor(parentColor);
  applyColor();
}

void LabelBMFont::updateDisplayedOpacity(uint8_t parentOpacity) {
  NodeRGBA::updateDisplayedOpacity(parentOpacity);
  applyColor();
}

}  // namespace engine
