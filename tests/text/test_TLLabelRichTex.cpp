// The rich text label: markup walked and handed to the script handler, the three flags,
// wrapping, indents, alignment, appended nodes, node handlers and the colour protocol,
// driven through the generated script binding.
#include <cmath>

#include "LabelFixture.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/SpriteBatchNode.h"

using texttest::LabelTest;

namespace {

std::vector<engine::Node*> AllNodes(TLLabelRichTex* l) {
  std::vector<engine::Node*> out;
  for (const auto& line : l->getLines()) out.insert(out.end(), line.nodes.begin(), line.nodes.end());
  return out;
}

TEST_F(LabelTest, TagsAreHandedToTheHandlerAndDrawNothing) {
  struct Case {
    const char* text;
    const char* calls;  // "key=value;" per call
    int nodes;
  } cases[] = {
      {"a[k:v]b", "k=v;", 2},
      {"[abc]", "", 5},
      {"[k:1", "", 4},
      {"[k:a:b]", "k=a:b;", 0},
      {"[:]x", "=;", 1},
      {"[a[b:c]d]", "a[b=c;", 2},
      {"x]y[", "", 4},
      {"[k:v][k2:v2]z", "k=v;k2=v2;", 1},
      {"[k:v]\xFF[", "k=v;", 1},  // a character without a glyph is skipped
  };
  run("TLFontTex:setParseRichTextHandler(function(k, v, l) "
      "  calls[#calls + 1] = k .. '=' .. v .. ';' "
      "  assert(l == label or label == nil) end)");
  for (const Case& c : cases) {
    run(std::string("calls = {} label = nil label = TLLabelRichTex:create('") + c.text + "', 22)");
    TLLabelRichTex* l = global();
    ASSERT_NE(l, nullptr) << c.text;
    EXPECT_EQ(str("table.concat(calls)"), c.calls) << c.text;
    EXPECT_EQ(l->getNodeCount(), c.nodes) << c.text;
    EXPECT_EQ(int(AllNodes(l).size()), c.nodes) << c.text;
  }
}

TEST_F(LabelTest, HandlerActsOnTheLineBeingBuilt) {
  // The handler runs after "a" is placed and before "b": what it appends sits between them.
  run("TLFontTex:setParseRichTextHandler(function(k, v, l) "
      "  calls[#calls + 1] = k "
      "  if k == 'img' then local n = Node:create() n:setContentSize(Size(30, 40)) l:appendSpriteToCurrentLine(n) "
      "  elseif k == 'gap' then l:moveOffsetX(4) "
      "  elseif k == 'br' then l:appendLine() "
      "  elseif k == 'red' then l:setFontColorG(0) l:setFontColorB(0) end end) "
      "label = TLLabelRichTex:create('a[img:1]b[gap:]c[br:][red:]d', 22)");
  TLLabelRichTex* l = global();
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->getLines().size(), 2u);
  const auto& first = l->getLines()[0];
  ASSERT_EQ(first.nodes.size(), 4u);
  EXPECT_EQ(first.nodes[1]->getParent(), l->getAppendNode());
  EXPECT_EQ(first.nodes[1]->getTag(), 1);
  EXPECT_EQ(first.nodes[2]->getTag(), 2);
  const float a = advance("a"), b = advance("b");
  EXPECT_FLOAT_EQ(first.nodeX[2], a + 30);
  EXPECT_FLOAT_EQ(first.nodeX[3], a + 30 + b + 44);  // 4 half font sizes
  EXPECT_FLOAT_EQ(first.height, 40);
  const auto& second = l->getLines()[1];
  ASSERT_EQ(second.nodes.size(), 1u);
  auto* d = dynamic_cast<engine::Sprite*>(second.nodes[0]);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->getColor(), engine::Color3B(255, 0, 0));
  EXPECT_EQ(dynamic_cast<engine::Sprite*>(first.nodes[0])->getColor(), engine::Color3B(255, 255, 255));
  EXPECT_FLOAT_EQ(l->getRealSize().height, 40 + height("d"));
}

TEST_F(LabelTest, FlagsWrapAndDots) {
  const float fs = 22;
  // Flag 0 with no width never wraps.
  TLLabelRichTex* l = TLLabelRichTex::create("abcdefghijklmnop", fs);
  EXPECT_EQ(l->getLines().size(), 1u);
  // Flag 2 with width 0: only the dots, a third of the font size apart, the pen not advanced.
  l->setRichString("abc", TL_RICH_STRING_FLAG_ONE_LINE_DOTDOTDOT);
  auto nodes = AllNodes(l);
  ASSERT_EQ(nodes.size(), 3u);
  for (int j = 0; j < 3; ++j) {
    EXPECT_FLOAT_EQ(nodes[j]->getPosition().x, fs * j / 3) << j;
    EXPECT_EQ(static_cast<engine::Sprite*>(nodes[j])->getTextureRect().origin.x,
              font_->getChatTextInfo(".")->rect.origin.x);
  }
  // The dots take neither width nor height: a line of dots alone is 0 high.
  EXPECT_FLOAT_EQ(l->getRealSize().width, 0);
  EXPECT_FLOAT_EQ(l->getRealSize().height, 0);
  // The same text with another flag changes nothing.
  l->setRichString("abc", TL_RICH_STRING_FLAG_AUTO_WRAP);
  EXPECT_EQ(AllNodes(l), nodes);
  EXPECT_EQ(l->m_eFlag, 2);

  // With a width: flag 2 stops once the pen plus two font sizes passes it.
  TLLabelRichTex* w = TLLabelRichTex::create("", fs, engine::Size(100, 50));
  w->setRichString("abcdefghijkl", TL_RICH_STRING_FLAG_ONE_LINE_DOTDOTDOT);
  float pen = 0;
  int glyphs = 0;
  for (const char* c = "abcdefghijkl"; *c && pen + 2 * fs <= 100; ++c, ++glyphs) pen += advance(std::string(1, *c).c_str());
  EXPECT_EQ(w->getNodeCount(), glyphs + 3);
  // Flag 1 never breaks; flag 0 breaks per character, wherever the width runs out.
  w->setRichString("");
  w->setRichString("abcdefghijkl", TL_RICH_STRING_FLAG_ONE_LINE);
  EXPECT_EQ(w->getLines().size(), 1u);
  w->setRichString("");
  w->setRichString("abcdefghijkl", TL_RICH_STRING_FLAG_AUTO_WRAP);
  ASSERT_GT(w->getLines().size(), 1u);
  size_t total = 0;
  for (size_t i = 0; i < w->getLines().size(); ++i) {
    const auto& line = w->getLines()[i];
    EXPECT_LE(line.width, 100.0f);
    if (i + 1 < w->getLines().size()) {
      const char next = "abcdefghijkl"[total + line.nodes.size()];
      EXPECT_GT(line.width + advance(std::string(1, next).c_str()), 100.0f) << "line " << i << " broke early";
    }
    total += line.nodes.size();
  }
  EXPECT_EQ(total, 12u);
}

TEST_F(LabelTest, LabelMadeBeforeTheAtlasDrawsOnceItExists) {
  TLFontTex* fresh = new TLFontTex();
  g_pTLFontTex = fresh;
  TLLabelRichTex* l = TLLabelRichTex::create("ab", 22);
  l->retain();
  EXPECT_EQ(l->getNodeCount(), 0);
  fresh->createFontTexture();
  l->setRichString("cd");
  EXPECT_EQ(l->getNodeCount(), 2);
  EXPECT_EQ(l->getBatchNode(1, true)->getTexture(), fresh->m_pTexture[1]);
  l->release();
  engine::AutoreleasePool::current()->drain();
  g_pTLFontTex = font_;
  delete fresh;
}

TEST_F(LabelTest, EmptyTextSizesTabsAndSpacing) {
  TLLabelRichTex* l = TLLabelRichTex::create("", 22);
  EXPECT_TRUE(l->getLines().empty());
  EXPECT_EQ(l->getRealSize().width, 0);
  EXPECT_EQ(l->getRealSize().height, 0);
  l->setRichString("x");
  l->setRichString("");
  ASSERT_EQ(l->getLines().size(), 1u);
  EXPECT_EQ(l->getRealSize().height, 22);
  EXPECT_EQ(l->getRealSize().width, 0);

  // Tab 2 at size 22 (origin 22): every line after the first starts 22 points in.
  TLLabelRichTex* t = TLLabelRichTex::create("", 22, engine::Size(60, 100), 17, nullptr, 2, 3);
  t->setRichString("abcdefghijklmnop");
  ASSERT_GT(t->getLines().size(), 2u);
  EXPECT_FLOAT_EQ(t->getLines()[0].nodeX[0], 0);
  for (size_t i = 1; i < t->getLines().size(); ++i) EXPECT_FLOAT_EQ(t->getLines()[i].nodeX[0], 22) << i;
  // Line spacing: each line 3 points below the one before (top-left alignment).
  const float h = t->getLines()[0].height;
  EXPECT_FLOAT_EQ(t->getLines()[0].nodes[0]->getPosition().y, 100 - h - 3);
  EXPECT_FLOAT_EQ(t->getLines()[1].nodes[0]->getPosition().y, 100 - 2 * (h + 3));
}

TEST_F(LabelTest, NineAlignmentsAndTheRest) {
  const float W = 200, H = 100;
  const float w = advance("a") + advance("b"), h = height("a"), T = h;
  struct Case {
    int align;
    float x, y;
  } cases[] = {
      {17, 0, H - h}, {18, W - w, H - h}, {19, (W - w) / 2, H - h},
      {33, 0, H - h + T - H}, {34, W - w, H - h + T - H}, {35, (W - w) / 2, H - h + T - H},
      {49, 0, H - h + (T - H) / 2}, {50, W - w, H - h + (T - H) / 2}, {51, (W - w) / 2, H - h + (T - H) / 2},
      {0, 0, H - h}, {99, 0, H - h},
  };
  TLLabelRichTex* l = TLLabelRichTex::create("ab", 22, engine::Size(W, H));
  for (const Case& c : cases) {
    l->setAlignment(c.align);
    l->setAlignment(c.align);  // placing again does not accumulate
    const auto& line = l->getLines()[0];
    EXPECT_FLOAT_EQ(line.nodes[0]->getPosition().x, c.x) << c.align;
    EXPECT_FLOAT_EQ(line.nodes[1]->getPosition().x, c.x + advance("a")) << c.align;
    EXPECT_FLOAT_EQ(line.nodes[0]->getPosition().y, c.y) << c.align;
  }
  // Real-size layout: the box is the text's own size.
  l->setRealSizeLayout(true);
  l->setAlignment(51);
  EXPECT_FLOAT_EQ(l->getLines()[0].nodes[0]->getPosition().x, 0);
  EXPECT_FLOAT_EQ(l->getLines()[0].nodes[0]->getPosition().y, 0);
}

TEST_F(LabelTest, PlainTextTagsAreCharacterIndices) {
  run("calls = {} TLFontTex:setParseRichTextHandler(function(k) calls[#calls + 1] = k end) "
      "label = TLLabelRichTex:create('', 22) label:setString('a\xFF[k:v]')");
  TLLabelRichTex* l = global();
  EXPECT_EQ(str("#calls"), "0");
  EXPECT_EQ(l->getNodeCount(), 7);
  EXPECT_EQ(str("TLFontTex:sharedTLFontTex():getUnplacedGlyphCount()"), "0");
  EXPECT_EQ(str("TLFontTex:sharedTLFontTex():getChatTextInfo('a') ~= nil"), "true");
  EXPECT_EQ(str("TLFontTex:sharedTLFontTex():getFontScale(11)"), "0.5");
  EXPECT_EQ(l->getChildByTag(0)->getTag(), 0);
  EXPECT_EQ(l->getChildByTag(1), nullptr);  // no glyph: the index is used up
  EXPECT_NE(l->getChildByTag(2), nullptr);
  EXPECT_NE(l->getChildByTag(6), nullptr);
  EXPECT_EQ(std::string(l->getString()), "a\xFF[k:v]");
  // Dots in a plain layout take tags after the characters.
  l->setContentSize(engine::Size(60, 30));
  l->setString("abcdefgh", 2);
  EXPECT_NE(l->getChildByTag(l->getNodeCount() - 1), nullptr);
  EXPECT_EQ(l->getNodeCount() - 3, 8);
}

TEST_F(LabelTest, NodeHandlersSeeFollowingNodesAndAreReleasedAtTheNextLayout) {
  run("seen = 0 TLFontTex:setParseRichTextHandler(function(k, v, l) "
      "  if k == 'h' then l:setCurrentNodeHandler(function(n) seen = seen + 1 assert(n:getTag() >= 0) end) "
      "  else l:clearCurrentNodeHandler() end end) "
      "label = TLLabelRichTex:create('a[h:]bc[x:]d[h:]e', 22)");
  EXPECT_EQ(str("seen"), "3");
  EXPECT_EQ(engine_->getHandlerCount(), handlers_ + 1 + 2);  // markup handler and two node handlers
  run("label:setRichString('z')");
  EXPECT_EQ(engine_->getHandlerCount(), handlers_ + 1);
}

TEST_F(LabelTest, ColourProtocolAndEdgeSets) {
  TLLabelRichTex* l = TLLabelRichTex::create("ab", 22, engine::Size(100, 40), 17, nullptr, 0, 0, false);
  for (auto* n : AllNodes(l)) EXPECT_EQ(n->getParent(), l->getBatchNode(1, false));
  l->setColor(engine::Color3B(10, 20, 30));
  l->setOpacity(40);
  for (auto* n : AllNodes(l)) {
    EXPECT_EQ(static_cast<engine::Sprite*>(n)->getColor(), engine::Color3B(10, 20, 30));
    EXPECT_EQ(static_cast<engine::Sprite*>(n)->getOpacity(), 40);
  }
  l->setRichString("cd");  // new glyphs take the font colour, which setColor changed
  EXPECT_EQ(static_cast<engine::Sprite*>(AllNodes(l)[0])->getColor(), engine::Color3B(10, 20, 30));
  EXPECT_EQ(l->getNodeType(), 5);
  // A window that goes away is forgotten (the pointer is only compared, never followed).
  TLWindow* window = reinterpret_cast<TLWindow*>(l);
  l->setWindow(window);
  TLLabelRichTex::forgetWindow(reinterpret_cast<TLWindow*>(font_));  // another window
  EXPECT_EQ(l->getWindow(), window);
  TLLabelRichTex::forgetWindow(window);
  EXPECT_EQ(l->getWindow(), nullptr);
  // Size changes lay the text out again.
  const float before = l->getRealSize().width;
  l->setFontSize(44);
  EXPECT_NEAR(l->getRealSize().width, before * 2, 0.01);
}

// Handlers that misbehave: a failing one, one that lays the label out again from inside the
// walk, one that appends a node that already has a parent. Long unclosed markup is walked once.
TEST_F(LabelTest, HostileMarkupAndHandlers) {
  run("TLFontTex:setParseRichTextHandler(function(k, v, l) "
      "  if k == 'err' then error('boom') end "
      "  if k == 'again' then l:setRichString('xy') end "
      "  if k == 'twice' then local n = Node:create() l:appendSpriteToCurrentLine(n, 5, 5) l:appendSpriteToCurrentLine(n, 5, 5) "
      "    l:appendSpriteToCurrentLine(l, 5, 5) end "
      "end) "
      "label = TLLabelRichTex:create('a[err:]b[again:]c[twice:]d', 22)");
  TLLabelRichTex* l = global();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(std::string(l->getString()), "xy");
  EXPECT_EQ(l->getAppendNode()->getChildrenCount(), 1u);
  for (auto* n : AllNodes(l)) EXPECT_TRUE(n->getParent() != nullptr);
  std::string text(20000, '[');
  text += "]";
  TLLabelRichTex* big = TLLabelRichTex::create(text.c_str(), 22);
  EXPECT_EQ(big->getNodeCount(), 20001);
  run("label = nil");
}

}  // namespace
