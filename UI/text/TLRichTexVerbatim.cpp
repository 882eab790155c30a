#include "UI/text/TLRichTexVerbatim.h"

#include <cmath>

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

void TLRichTexVerbatim::hideAll() {
  for (int tag = 0; tag < m_nNodeCount; ++tag)
    if (engine::Node* n = getChildByTag(tag)) n->setVisible(false);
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
    for (int tag = m_nShownCount; tag < m_nShowCount; ++tag)
      if (engine::Node* n = getChildByTag(tag)) n->setVisible(true);
    m_nShownCount = m_nShowCount;
  }
}
