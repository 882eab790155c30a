#pragma once
// A rich text label whose nodes appear one after another, like typing: a layout hides every
// node, play() reveals them in tag order at a fixed interval, driven by the label's own
// per-frame update.
#include "UI/text/TLLabelRichTex.h"

class TLRichTexVerbatim : public TLLabelRichTex {
 public:
  static TLRichTexVerbatim* create(const char* text, float fontSize);
  static TLRichTexVerbatim* create(const char* text, float fontSize, const engine::Size& box);
  static TLRichTexVerbatim* create(const char* text, float fontSize, const engine::Size& box, int alignment);

  TLRichTexVerbatim() = default;
  ~TLRichTexVerbatim() override;

  virtual bool initWithString(const char* text, float fontSize, const engine::Size& box, int alignment);
  using TLLabelRichTex::initWithString;
  void setString(const char* text, int flag = 0) override;
  void setRichString(const char* text, int flag = 0) override;
  void update(float dt) override;

  void setSpeed(float seconds) { m_fSpeed = seconds; }
  void play();
  void stop();
  bool isEnd() const { return m_bEnd; }
  void fastEnd();

  bool m_bEnd = true;
  int m_nShowCount = 0;
  int m_nShownCount = 0;
  float m_fInterval = 0.05f;
  float m_fSpeed = 0.05f;
  float m_fElapsed = 0;

 private:
  void hideAll();
  void setVisibleRange(int lo, int hi, bool visible);
};
