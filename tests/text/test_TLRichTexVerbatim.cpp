// The typewriter label: nodes hidden by every layout, revealed one interval apart in tag order,
// the run ending one interval after the last, fastEnd and setSpeed.
#include "LabelFixture.h"

using texttest::LabelTest;

namespace {

class VerbatimTest : public LabelTest {
 protected:
  int visible(TLRichTexVerbatim* v) {
    int n = 0;
    for (int tag = 0; tag < v->getNodeCount(); ++tag)
      if (engine::Node* node = v->getChildByTag(tag)) n += node->isVisible();
    return n;
  }
};

TEST_F(VerbatimTest, TenGlyphsAtTheDefaultSpeed) {
  run("label = TLRichTexVerbatim:create('abcdefghij', 22)");
  auto* v = global<TLRichTexVerbatim>();
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->getNodeCount(), 10);
  EXPECT_EQ(visible(v), 0);
  EXPECT_TRUE(v->isEnd());
  run("label:play()");
  EXPECT_FALSE(v->isEnd());
  // Halves of the interval add up to it exactly in floats.
  v->update(0.025f);
  EXPECT_EQ(visible(v), 0);
  v->update(0.025f);
  EXPECT_EQ(visible(v), 1);
  for (int k = 2; k <= 10; ++k) {
    v->update(0.05f);
    EXPECT_EQ(visible(v), k);
    for (int tag = 0; tag < k; ++tag) EXPECT_TRUE(v->getChildByTag(tag)->isVisible()) << tag;
  }
  EXPECT_FALSE(v->isEnd());  // the last node gets one more interval
  v->update(0.025f);
  EXPECT_FALSE(v->isEnd());
  v->update(0.025f);
  EXPECT_TRUE(v->isEnd());
  EXPECT_EQ(str("label:isEnd()"), "true");
  // A new text hides everything again.
  run("label:setRichString('xyz')");
  EXPECT_EQ(visible(v), 0);
}

TEST_F(VerbatimTest, FastEndSetSpeedAndLongFrames) {
  TLRichTexVerbatim* v = TLRichTexVerbatim::create("abcdefghij", 22);
  v->fastEnd();  // idle: nothing
  EXPECT_FLOAT_EQ(v->m_fInterval, 0.05f);
  v->play();
  v->update(0.05f);
  EXPECT_EQ(visible(v), 1);
  v->setSpeed(1.0f);  // from the next play on
  v->update(0.05f);
  EXPECT_EQ(visible(v), 2);
  v->fastEnd();
  v->update(0.005f);
  EXPECT_EQ(visible(v), 3);
  v->update(0.0155f);
  EXPECT_EQ(visible(v), 6);
  v->stop();
  EXPECT_FLOAT_EQ(v->m_fInterval, 1.0f);
  EXPECT_TRUE(v->isEnd());

  v->setSpeed(0.05f);
  v->play();
  EXPECT_EQ(v->m_nShownCount, 0);
  v->update(1000.0f);  // one long frame shows everything at once
  EXPECT_EQ(visible(v), 10);
  v->update(0.05f);
  EXPECT_TRUE(v->isEnd());
}

TEST_F(VerbatimTest, NoNodesAndMissingGlyphs) {
  TLRichTexVerbatim* v = TLRichTexVerbatim::create("", 22);
  v->play();
  v->update(0.025f);
  EXPECT_FALSE(v->isEnd());
  v->update(0.025f);
  EXPECT_TRUE(v->isEnd());
  // Plain text: a character without a glyph still uses up its interval.
  v->setString("a\xFF" "b");
  EXPECT_EQ(v->getNodeCount(), 3);
  v->play();
  v->update(0.05f);
  EXPECT_EQ(visible(v), 1);
  v->update(0.05f);
  EXPECT_EQ(visible(v), 1);
  v->update(0.05f);
  EXPECT_EQ(visible(v), 2);
}

}  // namespace
