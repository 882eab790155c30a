/*
 * Turns a UTF-8 string into rows of sprites cut from the glyph atlas, with one batch node per
 * atlas page and edge style. The set-string calls lead to layout, which clears the old lines,
 * walks the text, passes tags to the script handler and puts nodes on the current line at its pen.
 * A closed line joins the finished lines, and adjustLayout then shifts those into the aligned box.
 * Scripts called during the walk may come back into the same label, so the current line, node
 * counter and node handler can change between two characters.
 */
#include "UI/text/TLLabelRichTex.h"

#include <cstring>
#include <typeinfo>
#include <set>

#include "UI/text/FontData.h"
#include "UI/text/TLFontTex.h"
#include "engine/Log.h"
#include "engine/MatrixStack.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/SpriteBatchNode.h"
#include "engine/gl/Texture2D.h"
#include "engine/script/LuaEngine.h"

namespace {

engine::LuaEngine* ScriptEngine() { return engine::ScriptEngineManager::shared()->getScriptEngine(); }

// The codes are two hex digits, vertical then horizontal, each from 1 to 3: 49 is 0x31, vertically
// centred and left. adjustLayout falls back to 17 (0x11, top left) for a code not listed here.
bool IsAlignment(int a) {
  switch (a) {
    case 17: case 18: case 19: case 33: case 34: case 35: case 49: case 50: case 51:
      return true;
    default:
      return false;
  }
}

// Number of characters as the layout walks them (an invalid byte counts as one).
int CountChars(const std::string& s) {
  // This has to step through the text just as layout does, because plain layout numbers its dots
  // from this count.
  int n = 0;
  for (size_t i = 0; i < s.size(); ++n) fonttext::DecodeUTF8(s.data(), s.size(), &i);
  return n;
}

// Labels that name a window, so that a window going away can be forgotten by all of them.
std::set<TLLabelRichTex*>& LabelsWithWindow() {
  // Allocated once and not destroyed, so a label destroyed while the program exits can still take
  // itself out of the set.
  static std::set<TLLabelRichTex*>* s = new std::set<TLLabelRichTex*>();
  return *s;
}

}  // namespace

void TLLabelRichTex::setWindow(TLWindow* window) {
  m_pWindow = window;
  if (window) LabelsWithWindow().insert(this);
  else LabelsWithWindow().erase(this);
}

// Compares the pointer without following it. The labels stay in the set with a null window, since
// erasing them here would invalidate the running iteration; their destructor or the next
// setWindow(nullptr) takes them out.
void TLLabelRichTex::forgetWindow(TLWindow* window) {
  if (!window) return;
  for (TLLabelRichTex* l : LabelsWithWindow())
    if (l->m_pWindow == window) l->m_pWindow = nullptr;
}

TLLabelRichTex* TLLabelRichTex::create(const char* text, float fontSize) {
  return create(text, fontSize, engine::Size(), 49, nullptr);
}

TLLabelRichTex* TLLabelRichTex::create(const char* text, float fontSize, const engine::Size& box) {
  return create(text, fontSize, box, 49, nullptr);
}

TLLabelRichTex* TLLabelRichTex::create(const char* text, float fontSize, const engine::Size& box, int alignment,
                                       TLWindow* window, int tabNum, int lineSpacing, bool edge) {
  if (!text) return nullptr;
  TLLabelRichTex* label = new TLLabelRichTex();
  if (!label->initWithString(text, fontSize, box, alignment, window, tabNum, lineSpacing, edge)) {
    // Drops the one reference that new gave, which destroys the label. On success the autorelease
    // pool takes that reference over, so a caller who keeps the label must retain it.
    label->release();
    return nullptr;
  }
  label->autorelease();
  return label;
}

TLLabelRichTex::TLLabelRichTex() {
  setNodeType(5);
  setAnchorPoint(engine::Point(0.5f, 0.5f));
  TLFontTex* font = TLFontTex::sharedTLFontTex();
  for (int i = 0; i < 3; ++i) {
    m_pBatchNode[i] = font->newBatchNode(i);
    m_pBatchNodeNoEdge[i] = font->newBatchNode4NoEdge(i);
  }
  m_pAppendNode = engine::Node::create();
  // The order matters: visit takes its short path only if it finds the children in exactly this
  // sequence.
  engine::Node* children[7] = {m_pBatchNode[0],       m_pBatchNode[1],       m_pBatchNode[2],
                               m_pBatchNodeNoEdge[0], m_pBatchNodeNoEdge[1], m_pBatchNodeNoEdge[2],
                               m_pAppendNode};
  for (engine::Node* c : children) {
    // This reference comes on top of the one held as a child, so the member pointers stay valid
    // until the destructor releases them, even if a node is removed from the label.
    c->retain();
    c->setAnchorPoint(engine::Point(0.5f, 0.5f));
    c->setPosition(engine::Point(0, 0));
    addChild(c);
  }
}

TLLabelRichTex::~TLLabelRichTex() {
  LabelsWithWindow().erase(this);
  for (engine::Node* n : m_tCurLine.nodes) n->release();
  for (LineInfo& l : m_vecLine)
    for (engine::Node* n : l.nodes) n->release();
  if (engine::LuaEngine* e = ScriptEngine())
    for (int h : m_listNodeHandler) e->removeScriptHandler(h);
  for (int i = 0; i < 3; ++i) {
    m_pBatchNode[i]->release();
    m_pBatchNodeNoEdge[i]->release();
  }
  m_pAppendNode->release();
}

bool TLLabelRichTex::initWithString(const char* text, float fontSize, const engine::Size& box, int alignment,
                                    TLWindow* window, int tabNum, int lineSpacing, bool edge) {
  if (!text) return false;
  // Window, tab, spacing, edge, box, font size and alignment are stored before the text is set,
  // because the layout reads them. An empty text equals the initial m_strText, so setRichString
  // returns early and the label starts with no lines.
  setWindow(window);
  m_nTabNum = tabNum;
  m_nLineSpacing = lineSpacing;
  m_bEdge = edge;
  setContentSize(box);
  m_fFontSize = fontSize;
  m_eAlignment = alignment;
  setRichString(text, 0);
  return true;
}

void TLLabelRichTex::setString(const char* text, int flag) {
  if (!text || (!m_bForceLayout && m_strText == text)) return;
  if (!m_bEdge) {
    setStringNoEdge(text, flag);
    return;
  }
  layout(text, flag, false, true);
}

void TLLabelRichTex::setStringNoEdge(const char* text, int flag) {
  if (!text) return;
  layout(text, flag, false, false);
}

void TLLabelRichTex::setRichString(const char* text, int flag) {
  if (!text || (!m_bForceLayout && m_strText == text)) return;
  if (!m_bEdge) {
    setRichStringNoEdge(text, flag);
    return;
  }
  layout(text, flag, true, true);
}

void TLLabelRichTex::setRichStringNoEdge(const char* text, int flag) {
  if (!text || (!m_bForceLayout && m_strText == text)) return;
  layout(text, flag, true, false);
}

void TLLabelRichTex::setFontSize(float size) {
  if (size == m_fFontSize) return;
  m_fFontSize = size;
  // A copy, because the argument would otherwise point into m_strText, which layout assigns to.
  // The force flag gets the unchanged text past the equality check.
  const std::string text = m_strText;
  m_bForceLayout = true;
  if (m_bLastPlain) setString(text.c_str(), m_eFlag);
  else setRichString(text.c_str(), m_eFlag);
  m_bForceLayout = false;
}

// Needs no new layout: the lines keep their unaligned pen positions, so they can be shifted again
// from there.
void TLLabelRichTex::setAlignment(int alignment) {
  m_eAlignment = alignment;
  adjustLayout();
}

// Colours the glyphs placed from now on and leaves existing ones alone, unlike setColor, which is
// what lets a markup handler colour part of a text. Values are cut to 8 bits, so 256 becomes 0.
void TLLabelRichTex::setFontColor(int r, int g, int b, int a) {
  m_tFontColor = engine::Color4B(uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a));
}

// Plain text tags a glyph with its character index, so a character without a glyph leaves a gap:
// three characters with the middle one missing get tags 0 and 2. Markup text numbers the nodes
// actually placed, inserted ones included: a glyph, an inserted node and a glyph get 0, 1 and 2.
void TLLabelRichTex::layout(const char* text, int flag, bool markup, bool edge) {
  retain();  // a handler may drop the last other reference to this label
  clearLines();
  m_strText = text;
  m_eFlag = flag;
  m_bLastPlain = !markup;
  // Handlers may lay this label out again: walk a copy.
  const std::string s = m_strText;
  const float scale = TLFontTex::sharedTLFontTex()->getFontScale(m_fFontSize);
  // Set ahead of the walk so that dots and appended nodes get tags after the last character index:
  // for six characters the dots are tagged 6, 7 and 8.
  if (!markup) m_nNodeCount = CountChars(s);
  int charIndex = 0;
  size_t i = 0;
  size_t nextClose = 0, nextColon = 0;  // positions at or before the walk are searched again
  while (i < s.size()) {
    const float W = contentWidth();
    // Checked before each character, so the dots replace the rest of the text once less than two
    // font sizes remain. With width 100 and size 18 that happens as soon as the pen is beyond 64.
    if (flag == TL_RICH_STRING_FLAG_ONE_LINE_DOTDOTDOT && m_tCurLine.width + 2 * m_fFontSize > W) {
      placeDots(scale, edge);
      break;
    }
    if (markup && s[i] == '[') {
      // The next "]" and ":" after this "[" are kept between tags, so a long run of
      // unclosed brackets costs one pass, not one scan each.
      if (nextClose != std::string::npos && nextClose <= i) nextClose = s.find(']', i + 1);
      if (nextColon != std::string::npos && nextColon <= i) nextColon = s.find(':', i + 1);
      const size_t close = nextClose;
      if (close != std::string::npos) {
        const size_t colon = nextColon;
        // A tag needs its colon before the first closing bracket. "[k:a:b]" gives key "k" and
        // value "a:b", while in "[a]b:c" the colon comes too late and the bracket is drawn as an
        // ordinary character.
        if (colon != std::string::npos && colon < close) {
          const std::string key = s.substr(i + 1, colon - i - 1);
          const std::string value = s.substr(colon + 1, close - colon - 1);
          // Moves past the tag before the call, so the tag is consumed and not drawn even when no
          // handler is set.
          i = close + 1;
          callMarkupHandler(key, value);
          continue;
        }
      }
    }
    const size_t start = i;
    fonttext::DecodeUTF8(s.data(), s.size(), &i);
    if (markup) {
      if (placeGlyph(s.c_str() + start, m_nNodeCount, scale, edge, true)) ++m_nNodeCount;
    } else {
      placeGlyph(s.c_str() + start, charIndex, scale, edge, false);
      ++charIndex;
    }
  }
  // Closes the last line, which the walk leaves open. If nothing stands on it, it still counts as
  // a line one font size high.
  appendLine();
  adjustLayout();
  release();
}

namespace {

engine::Sprite* GlyphSprite(const char* s, bool edge, float scale, const engine::Color4B& color,
                            engine::SpriteBatchNode* const* batches, engine::SpriteBatchNode** batchOut) {
  TLFontTex* font = TLFontTex::sharedTLFontTex();
  chatTexInfo* info = edge ? font->getChatTextInfo(s) : font->getNoEdgeChatTextInfo(s);
  // The page indexes the three batches of the set, and a sprite has to go into the batch that
  // draws with its page's texture.
  if (!info || info->nPage < 0 || info->nPage >= 3) return nullptr;
  engine::SpriteBatchNode* batch = batches[info->nPage];
  engine::Texture2D* tex = batch->getTexture();
  if (!tex) {
    // A label made before the atlas was set up takes the page now that it exists.
    tex = edge ? font->m_pTexture[info->nPage] : font->m_pTextureNoEdge[info->nPage];
    if (!tex) return nullptr;
    batch->setTexture(tex);
  }
  engine::Sprite* sprite = engine::Sprite::createWithTexture(tex, info->rect);
  if (!sprite) return nullptr;
  sprite->setAnchorPoint(engine::Point(0, 0));
  sprite->setColor(engine::Color3B(color.r, color.g, color.b));
  sprite->setOpacity(color.a);
  sprite->setScale(scale);
  *batchOut = batch;
  return sprite;
}

}  // namespace

// The line is broken before the glyph is placed: at width 100 with the pen at 90, an advance of 15
// starts a new line. A content width of 0 means no limit. The handler runs once the sprite is in
// its batch but before the pen moves past it.
bool TLLabelRichTex::placeGlyph(const char* s, int tag, float scale, bool edge, bool callHandler) {
  engine::SpriteBatchNode* batch = nullptr;
  engine::Sprite* sprite =
      GlyphSprite(s, edge, scale, m_tFontColor, edge ? m_pBatchNode : m_pBatchNodeNoEdge, &batch);
  if (!sprite) return false;
  const engine::Rect& rc = sprite->getTextureRect();
  const float advance = rc.size.width * scale;
  const float W = contentWidth();
  if (m_eFlag == TL_RICH_STRING_FLAG_AUTO_WRAP && W > 0 && m_tCurLine.width + advance > W) appendLine();
  sprite->setPosition(engine::Point(m_tCurLine.width, sprite->getPosition().y));
  batch->addChild(sprite, 0, tag);
  if (callHandler) processNodeHandler(sprite);
  addToLine(sprite, advance, rc.size.height * scale);
  return true;
}

void TLLabelRichTex::placeDots(float scale, bool edge) {
  for (int j = 0; j < 3; ++j) {
    engine::SpriteBatchNode* batch = nullptr;
    engine::Sprite* dot = GlyphSprite(".", edge, scale, m_tFontColor, edge ? m_pBatchNode : m_pBatchNodeNoEdge, &batch);
    if (!dot) return;
    // The dots are a third of a font size apart: at size 18 they stand at 0, 6 and 12 from the
    // pen.
    const float x = m_tCurLine.width + m_fFontSize * float(j) / 3.0f;
    dot->setPosition(engine::Point(x, dot->getPosition().y));
    batch->addChild(dot, 0, m_nNodeCount++);
    processNodeHandler(dot);
    // On the line, but neither its width nor its height changes for the dots.
    dot->retain();
    m_tCurLine.nodes.push_back(dot);
    m_tCurLine.nodeX.push_back(x);
  }
}

// Records the pen position before moving it, and takes the reference that clearLines or the
// destructor gives back.
void TLLabelRichTex::addToLine(engine::Node* node, float advance, float height) {
  node->retain();
  m_tCurLine.nodes.push_back(node);
  m_tCurLine.nodeX.push_back(m_tCurLine.width);
  m_tCurLine.width += advance;
  if (m_tCurLine.height < height) m_tCurLine.height = height;
}

void TLLabelRichTex::appendLine() {
  if (m_tCurLine.nodes.empty()) {
    // An empty line takes the font size as its height, and any indent or pen movement on it is
    // dropped so that it doesn't widen the real size.
    m_tCurLine.height = m_fFontSize;
    m_tCurLine.width = 0;
  }
  m_tRealSize.height += m_tCurLine.height;
  if (m_tRealSize.width < m_tCurLine.width) m_tRealSize.width = m_tCurLine.width;
  // The node references move along with the vector, so none is retained or released here. The
  // fresh LineInfo puts the moved-from line back into a known state.
  m_vecLine.push_back(std::move(m_tCurLine));
  m_tCurLine = LineInfo();
  // Indents the lines after a break; the first line starts at 0, because clearLines resets it
  // without an indent. With 2 tabs, size 18 and scale 1 the indent is 18.
  if (m_nTabNum > 0)
    m_tCurLine.width = float(m_nTabNum) * m_fFontSize * TLFontTex::sharedTLFontTex()->getFontScale(m_fFontSize) * 0.5f;
}

// Gives back the line references and the script handlers before emptying the batches. A node
// handler set before a layout is therefore gone when the walk begins, and has to be set by a
// markup handler during it.
void TLLabelRichTex::clearLines() {
  m_nNodeCount = 0;
  m_tRealSize = engine::Size(0, 0);
  for (engine::Node* n : m_tCurLine.nodes) n->release();
  m_tCurLine = LineInfo();
  for (LineInfo& l : m_vecLine)
    for (engine::Node* n : l.nodes) n->release();
  m_vecLine.clear();
  if (engine::LuaEngine* e = ScriptEngine())
    for (int h : m_listNodeHandler) e->removeScriptHandler(h);
  m_listNodeHandler.clear();
  m_nNodeHandler = 0;
  for (int i = 0; i < 3; ++i) {
    m_pBatchNode[i]->removeAllChildrenWithCleanup(true);
    m_pBatchNodeNoEdge[i]->removeAllChildrenWithCleanup(true);
  }
  m_pAppendNode->removeAllChildrenWithCleanup(true);
}

// Works from the stored pen positions and not from the nodes' current places, so repeated calls
// don't add up. With real-size layout the box is the text's own extent.
void TLLabelRichTex::adjustLayout() {
  const engine::Size box = m_bRealSizeLayout ? m_tRealSize : m_kContentSize;
  const float W = box.width, H = box.height, T = m_tRealSize.height;
  const int align = IsAlignment(m_eAlignment) ? m_eAlignment : 17;
  const int hAlign = align & 0x0F, vAlign = (align >> 4) & 0x0F;
  float y = H;
  for (const LineInfo& line : m_vecLine) {
    y -= line.height + float(m_nLineSpacing);
    if (line.nodes.empty()) continue;
    float dx = 0;
    if (hAlign == 2) dx = W - line.width;
    else if (hAlign == 3) dx = (W - line.width) / 2;
    float py = y;
    if (vAlign == 2) py = y + T - H;
    else if (vAlign == 3) py = y + (T - H) / 2;
    for (size_t k = 0; k < line.nodes.size(); ++k) line.nodes[k]->setPosition(engine::Point(line.nodeX[k] + dx, py));
  }
}

// Counts in half font sizes times the atlas scale, the unit of the tab indent: 2 at size 18 and
// scale 1 is 18. Nodes already on the line stay where they are.
void TLLabelRichTex::moveOffsetX(int count, bool keep) {
  const float scale = TLFontTex::sharedTLFontTex()->getFontScale(m_fFontSize);
  float offset = m_fFontSize * float(count) * scale * 0.5f;
  const float W = contentWidth();
  if (m_eFlag == TL_RICH_STRING_FLAG_AUTO_WRAP && W > 0 && m_tCurLine.width + float(count) > W) {
    if (!keep) offset = W - m_tCurLine.width;
    appendLine();
  }
  m_tCurLine.width += offset;
}

void TLLabelRichTex::appendSpriteToCurrentLine(engine::Node* node, float width, float height) {
  if (!node) return;
  if (node->getParent()) {
    engine::log("TLLabelRichTex: appendSpriteToCurrentLine: the node already has a parent");
    return;
  }
  // Walks from the append node up to the root, so neither the label nor one of its ancestors can
  // be inserted, which would close a loop in the node tree.
  for (engine::Node* up = m_pAppendNode; up; up = up->getParent())
    if (up == node) {
      engine::log("TLLabelRichTex: appendSpriteToCurrentLine: a label cannot hold itself");
      return;
    }
  engine::Size size(width, height);
  // If either measure is 0, both come from the node's content size.
  if (width == 0 || height == 0) size = node->getContentSize();
  const float W = contentWidth();
  if (m_eFlag == TL_RICH_STRING_FLAG_AUTO_WRAP && W > 0 && m_tCurLine.width + size.width > W) appendLine();
  node->setAnchorPoint(engine::Point(0, 0));
  node->setPosition(engine::Point(m_tCurLine.width, node->getPosition().y));
  m_pAppendNode->addChild(node, 0, m_nNodeCount++);
  processNodeHandler(node);
  addToLine(node, size.width, size.height);
}

void TLLabelRichTex::setCurrentNodeHandler(int handler) {
  m_nNodeHandler = handler;
  // Keeps the reference even after the current handler is replaced or cleared, so that clearLines
  // or the destructor can remove it from the script engine.
  if (handler != 0) m_listNodeHandler.push_back(handler);
}

void TLLabelRichTex::processNodeHandler(engine::Node* node) {
  if (m_nNodeHandler == 0 || !node) return;
  engine::LuaEngine* e = ScriptEngine();
  if (!e) return;
  engine::LuaStack* stack = e->getLuaStack();
  if (!stack->pushFunctionByHandler(m_nNodeHandler)) return;
  stack->pushObject(node, "Node");
  stack->executeFunction(1);
}

void TLLabelRichTex::callMarkupHandler(const std::string& key, const std::string& value) {
  const int handler = TLFontTex::ms_nParseHandle;
  if (handler == 0) return;
  engine::LuaEngine* e = ScriptEngine();
  if (!e) return;
  engine::LuaStack* stack = e->getLuaStack();
  if (!stack->pushFunctionByHandler(handler)) return;
  stack->pushString(key.c_str(), int(key.size()));
  // The three pushes are the script's arguments in order: key, value, label. Their number must
  // match the count given to executeFunction.
  stack->pushString(value.c_str(), int(value.size()));
  stack->pushObject(this, "TLLabelRichTex");
  stack->executeFunction(3);
}

engine::Node* TLLabelRichTex::getChildByTag(int tag) {
  for (int i = 0; i < 3; ++i)
    if (engine::Node* n = m_pBatchNode[i]->getChildByTag(tag)) return n;
  for (int i = 0; i < 3; ++i)
    if (engine::Node* n = m_pBatchNodeNoEdge[i]->getChildByTag(tag)) return n;
  return m_pAppendNode->getChildByTag(tag);
}

// Recolours the sprites on finished lines, inserted ones included. Nodes on a line still being
// laid out keep their colour, while later glyphs take the new one from m_tFontColor.
void TLLabelRichTex::setColor(const engine::Color3B& color) {
  engine::NodeRGBA::setColor(color);
  m_tFontColor.r = color.r;
  m_tFontColor.g = color.g;
  m_tFontColor.b = color.b;
  for (const LineInfo& l : m_vecLine)
    for (engine::Node* n : l.nodes)
      if (n->getNodeType() == 2)
        if (auto* s = dynamic_cast<engine::Sprite*>(n)) s->setColor(color);
}

void TLLabelRichTex::setOpacity(uint8_t opacity) {
  engine::NodeRGBA::setOpacity(opacity);
  m_tFontColor.a = opacity;
  for (const LineInfo& l : m_vecLine)
    for (engine::Node* n : l.nodes)
      if (n->getNodeType() == 2)
        if (auto* s = dynamic_cast<engine::Sprite*>(n)) s->setOpacity(opacity);
}

namespace {

// Goes through all descendants but sets the program just on sprites (type 2) and labels (type 5);
// other nodes are passed through to reach their children.
void SetProgramBelow(engine::Node* parent, engine::GLProgram* program) {
  for (engine::Node* c : parent->getChildren()) {
    if (c->getNodeType() == 2 || c->getNodeType() == 5) c->setShaderProgram(program);
    SetProgramBelow(c, program);
  }
}

}  // namespace

void TLLabelRichTex::setShaderProgram(engine::GLProgram* program) {
  engine::NodeRGBA::setShaderProgram(program);
  for (int i = 0; i < 3; ++i) {
    m_pBatchNode[i]->setShaderProgram(program);
    m_pBatchNodeNoEdge[i]->setShaderProgram(program);
  }
  SetProgramBelow(m_pAppendNode, program);
}

// A plain label holding only what it made (six glyph batches and an empty append node, at
// z 0) is drawn without the general walk over its children: no copy of the child list, and
// the empty append node is not visited (it draws nothing). Anything else takes that walk.
void TLLabelRichTex::visit() {
  if (!isVisible()) return;
  sortAllChildren();  // the order the walk would draw in
  const std::vector<engine::Node*>& children = getChildren();
  // The exact type test sends subclasses to the general walk. The size test comes before the
  // indexing, so children[6] and the loops below stay within the list.
  bool own = typeid(*this) == typeid(TLLabelRichTex) && children.size() == 7 && children[6] == m_pAppendNode &&
             m_pAppendNode->getChildren().empty();
  for (int i = 0; own && i < 3; ++i)
    own = children[size_t(i)] == m_pBatchNode[i] && children[size_t(i) + 3] == m_pBatchNodeNoEdge[i];
  for (size_t i = 0; own && i < children.size(); ++i) own = children[i]->getZOrder() == 0;
  if (!own) {
    engine::NodeRGBA::visit();
    return;
  }
  engine::MatrixStack* ms = engine::MatrixStack::current();
  ms->pushModelView();
  transform();
  draw();
  for (int i = 0; i < 6; ++i) children[size_t(i)]->visit();  // batch nodes never change the children
  ms->popModelView();
}
