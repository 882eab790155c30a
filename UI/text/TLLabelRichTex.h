#pragma once
// The game's text label: a UTF-8 string laid out into lines of glyph sprites from the glyph
// atlas, wrapped at the label's width and aligned in its box. Tags "[key:value]" go to the
// scripts' markup handler, which may colour, insert nodes, move the pen or break the line
// while the layout runs. Node type 5. Main thread only.
#include <list>
#include <string>
#include <vector>

#include "engine/NodeRGBA.h"

class TLWindow;
namespace engine {
class SpriteBatchNode;
}

enum TL_RICH_STRING_FLAG {
  TL_RICH_STRING_FLAG_AUTO_WRAP = 0,
  TL_RICH_STRING_FLAG_ONE_LINE = 1,
  TL_RICH_STRING_FLAG_ONE_LINE_DOTDOTDOT = 2,
};

class TLLabelRichTex : public engine::NodeRGBA {
 public:
  struct LineInfo {
    float width = 0;   // pen position
    float height = 0;  // tallest item
    // The line's nodes, each with the pen position it was placed at. They are children of
    // the label; the line also holds a reference so that a node a script removes on its own
    // is never left dangling here.
    std::vector<engine::Node*> nodes;
    std::vector<float> nodeX;
  };

  static TLLabelRichTex* create(const char* text, float fontSize);
  static TLLabelRichTex* create(const char* text, float fontSize, const engine::Size& box);
  static TLLabelRichTex* create(const char* text, float fontSize, const engine::Size& box, int alignment,
                                TLWindow* window, int tabNum = 0, int lineSpacing = 0, bool edge = true);

  TLLabelRichTex();
  ~TLLabelRichTex() override;

  virtual bool initWithString(const char* text, float fontSize, const engine::Size& box, int alignment,
                              TLWindow* window, int tabNum, int lineSpacing, bool edge);
  virtual void setString(const char* text, int flag = 0);
  virtual void setStringNoEdge(const char* text, int flag = 0);
  virtual const char* getString() { return m_strText.c_str(); }
  virtual void setRichString(const char* text, int flag = 0);
  virtual void setRichStringNoEdge(const char* text, int flag = 0);
  virtual const char* getRichString() { return m_strText.c_str(); }

  void setFontSize(float size);
  float getFontSize() const { return m_fFontSize; }
  void setAlignment(int alignment);
  int getAlignment() const { return m_eAlignment; }
  void setFontColorR(int v) { m_tFontColor.r = uint8_t(v); }
  void setFontColorG(int v) { m_tFontColor.g = uint8_t(v); }
  void setFontColorB(int v) { m_tFontColor.b = uint8_t(v); }
  void setFontColorA(int v) { m_tFontColor.a = uint8_t(v); }
  void setFontColor(int r, int g, int b, int a);
  void moveOffsetX(int count, bool keep = false);
  void appendSpriteToCurrentLine(engine::Node* node, float width = 0, float height = 0);
  engine::Size getRealSize() const { return m_tRealSize; }
  void appendLine();
  TLWindow* getWindow() const { return m_pWindow; }
  void setWindow(TLWindow* window);
  // The window is not owned: a window going away calls this so no label keeps it.
  static void forgetWindow(TLWindow* window);
  void setCurrentNodeHandler(int handler);
  void clearCurrentNodeHandler() { m_nNodeHandler = 0; }
  void setRealSizeLayout(bool on) { m_bRealSizeLayout = on; }
  void setTabNum(int n) { m_nTabNum = n; }
  void setLineSpacing(int points) { m_nLineSpacing = points; }

  void clearLines();
  void adjustLayout();
  void processNodeHandler(engine::Node* node);
  // The first direct child with the tag among the six batch nodes, then the append node.
  engine::Node* getChildByTag(int tag);

  void setColor(const engine::Color3B& color) override;
  void setOpacity(uint8_t opacity) override;
  void setShaderProgram(engine::GLProgram* program) override;
  void visit() override;

  // For tests and tools.
  int getNodeCount() const { return m_nNodeCount; }
  const std::vector<LineInfo>& getLines() const { return m_vecLine; }
  const LineInfo& getCurrentLine() const { return m_tCurLine; }
  engine::SpriteBatchNode* getBatchNode(int page, bool edge) const {
    return edge ? m_pBatchNode[page] : m_pBatchNodeNoEdge[page];
  }
  engine::Node* getAppendNode() const { return m_pAppendNode; }

  engine::SpriteBatchNode* m_pBatchNode[3] = {nullptr, nullptr, nullptr};
  engine::SpriteBatchNode* m_pBatchNodeNoEdge[3] = {nullptr, nullptr, nullptr};
  engine::Node* m_pAppendNode = nullptr;
  std::string m_strText;
  float m_fFontSize = 18;
  int m_eAlignment = 17;
  engine::Color4B m_tFontColor = engine::Color4B(255, 255, 255, 255);
  int m_eFlag = 0;
  int m_nNodeCount = 0;
  std::vector<LineInfo> m_vecLine;
  engine::Size m_tRealSize;
  LineInfo m_tCurLine;
  TLWindow* m_pWindow = nullptr;
  int m_nNodeHandler = 0;
  std::list<int> m_listNodeHandler;
  bool m_bRealSizeLayout = false;
  int m_nTabNum = 0;
  int m_nLineSpacing = 0;
  bool m_bEdge = true;

 protected:
  void layout(const char* text, int flag, bool markup, bool edge);
  // Places one glyph sprite of the first character of s (false when it has no glyph).
  bool placeGlyph(const char* s, int tag, float scale, bool edge, bool callHandler);
  void placeDots(float scale, bool edge);
  void addToLine(engine::Node* node, float advance, float height);
  void callMarkupHandler(const std::string& key, const std::string& value);
  float contentWidth() const { return m_kContentSize.width; }
  bool m_bLastPlain = false;    // the last layout was plain text (for a relayout on size change)
  bool m_bForceLayout = false;  // lay out even an unchanged text (size change)
};
