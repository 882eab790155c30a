#include "UI/text/TLRichTexVerbatim.h"

#include <cmath>

#include "engine/gl/SpriteBatchNode.h"

TLRichTexVerbatim* TLRichTexVerbatim::create(const char* text, float fontSize) {
  return create(text, fontSize, engine::Size(), 17);
}

TLRichTexVerbatim* TLRichTexVerbatim::create(const char* text, float fontSize, const engine::Size& box) {
  return create(text, fontSize, box, 17);
}

TLRichTexVerbatim* TLRichTexVerbatim::create(const char* text, float fontSize, const engine::Size& box,
                                             int alignment) {
  if (!text) return nullptr;
  TLRichTexVerbatim* label = new TLRichTexVerbatim();
  if (!label->initWithString(text, fontSize, box, alignment)) {
    label->release();
    return nullptr;
  }
  label->autorelease();
  return label;
}

TLRichTexVerbatim::~TLRichTexVerbatim() { unscheduleUpdate(); }

bool TLRichTexVerbatim::initWithString(const char* text, float fontSize, const engine::Size& box, int alignment) {
  return TLLabelRichTex::initWithString(text, fontSize, box, alignment, nullptr, 0, 0, true);
}

void TLRichTexVerbatim::setString(const char* text, int flag) {
  TLLabelRichTex::setString(text, flag);
  hideAll();
}

void TLRichTexVerbatim::setRichString(const char* text, int flag) {
  TLLabelRichTex::setRichString(text, flag);
  hideAll();
}

// Nodes with a tag in [lo, hi): one pass over the label's containers for a wide range (a
// lookup per tag would cost the whole child list each time).
void TLRichTexVerbatim::setVisibleRange(int lo, int hi, bool visible) {
  if (hi - lo <= 4) {
    for (int tag = lo; tag < hi; ++tag)
      if (engine::Node* n = getChildByTag(tag)) n->setVisible(visible);
    return;
  }
  engine::Node* containers[7] = {m_pBatchNode[0],       m_pBatchNode[1],       m_pBatchNode[2],
                                 m_pBatchNodeNoEdge[0], m_pBatchNodeNoEdge[1], m_pBatchNodeNoEdge[2],
                                 m_pAppendNode};
  for (engine::Node* c : containers)
    for (engine::Node* n : c->getChildren())
      if (n->getTag() >= lo && n->getTag() < hi) n->setVisible(visible);
}

void TLRichTexVerbatim::hideAll() {
  setVisibleRange(0, m_nNodeCount, false);
  m_bEnd = true;
  m_fElapsed = 0;
  m_nShowCount = 0;
}

void TLRichTexVerbatim::play() {
  stop();
  scheduleUpdate();
  m_bEnd = false;
  m_fElapsed = 0;
  m_nShowCount = 0;
  m_nShownCount = 0;
}

void TLRichTexVerbatim::stop() {
  unscheduleUpdate();
  m_fInterval = m_fSpeed;
  m_bEnd = true;
}

void TLRichTexVerbatim::fastEnd() {
  if (!m_bEnd) m_fInterval = 0.005f;
}

void TLRichTexVerbatim::update(float dt) {
  m_fElapsed += dt;
  const int count = m_nNodeCount;
  if (m_nShowCount >= count && m_fElapsed >= m_fInterval) {
    stop();
    return;
  }
  if (m_fElapsed >= m_fInterval && m_nShowCount < count) {
    // A zero or negative interval would never drain the collected time: one node a frame.
    if (!(m_fInterval > 0)) {
      ++m_nShowCount;
      m_fElapsed = 0;
    } else {
      while (m_fElapsed >= m_fInterval && m_nShowCount < count) {
        ++m_nShowCount;
        m_fElapsed -= m_fInterval;
      }
      // Past the last node the rest drains at once (a long frame must not spin here).
      if (m_fElapsed >= m_fInterval) m_fElapsed = std::fmod(m_fElapsed, m_fInterval);
    }
    setVisibleRange(m_nShownCount, m_nShowCount, true);
    m_nShownCount = m_nShowCount;
  }
}
