#pragma once
// A label drawn from a bitmap font: a text .fnt file (info, common, page, char and kerning
// lines) and its page images. One batch node per page holds the glyph sprites.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/NodeRGBA.h"

namespace engine {

class SpriteBatchNode;

// A parsed .fnt file. Values are in pixels of the page images.
struct BMFontConfig {
  struct Glyph {
    int x = 0, y = 0, width = 0, height = 0;
    int xoffset = 0, yoffset = 0, xadvance = 0;
    int page = 0;
  };
  int lineHeight = 0;
  int base = 0;
  std::vector<std::string> pages;  // full paths, by page id
  std::map<int, Glyph> glyphs;
  std::map<std::pair<int, int>, int> kerning;

  static constexpr size_t kMaxFileBytes = 4u << 20;
  static constexpr int kMaxPages = 64;
  static constexpr size_t kMaxGlyphs = 65536;
  static constexpr size_t kMaxKerning = 65536;

  // Parses text; page file names are taken relative to dir. nullptr when it is no font.
  static std::shared_ptr<BMFontConfig> parse(const std::string& text, const std::string& dir);
  // Loads and caches by full path.
  static std::shared_ptr<BMFontConfig> load(const std::string& fntFile);
  static void purgeCache();
};

class LabelBMFont : public NodeRGBA {
 public:
  enum Alignment { kAlignmentLeft = 0, kAlignmentCenter = 1, kAlignmentRight = 2 };

  // width 0: no wrapping, lines aligned within the widest one.
  static LabelBMFont* create(const std::string& text, const std::string& fntFile, float width = 0,
                             Alignment alignment = kAlignmentLeft);
  virtual bool initWithString(const std::string& text, const std::string& fntFile, float width, Alignment alignment);
  ~LabelBMFont() override;

  virtual void setString(const std::string& text);
  const std::string& getString() const { return m_strText; }
  void setWidth(float width);
  float getWidth() const { return m_fWidth; }
  void setAlignment(Alignment alignment);
  Alignment getAlignment() const { return m_eAlignment; }
  const std::string& getFntFile() const { return m_strFntFile; }
  // Glyph sprites in string order (characters the font lacks have none).
  size_t getGlyphCount() const;

  void setColor(const Color3B& color) override;
  void setOpacity(uint8_t opacity) override;
  void updateDisplayedColor(const Color3B& parentColor) override;
  void updateDisplayedOpacity(uint8_t parentOpacity) override;

 private:
  void layout();
  void applyColor();
  std::shared_ptr<BMFontConfig> m_pConfig;
  std::vector<SpriteBatchNode*> m_vecPages;  // children, by page id (nullptr when unloadable)
  std::string m_strText;
  std::string m_strFntFile;
  float m_fWidth = 0;
  Alignment m_eAlignment = kAlignmentLeft;
};

}  // namespace engine
