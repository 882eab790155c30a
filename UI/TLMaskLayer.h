#pragma once
// The tutorial mask: darkens the screen except for a highlighted rectangle, lets touches
// through only inside the highlights, can turn every touch into "endGuide", and can tell a
// script whether a touch fell inside a set of test rectangles. One layer for the whole client;
// the window manager asks it about every touch that begins.
#include <cstdint>
#include <list>

#include "engine/Geometry.h"
#include "engine/Layer.h"

namespace engine {
class Sprite;
}

struct MaskRectInfo {
  engine::Rect rect;
  uint8_t color[4];
};

class TLMaskLayer : public engine::Layer {
 public:
  static TLMaskLayer* sharedTLMaskLayer();

  TLMaskLayer() = default;
  ~TLMaskLayer() override;

  void resetMaskLayer();
  void setIsClickTest(bool on) { m_bClickTest = on; }
  void setIsMaskScene(bool on) { m_bMaskScene = on; }
  void setIsClickToContinue(bool on) { m_bClickToContinue = on; }
  void appendHighlightRect(const engine::Rect& rect);
  void appendHighlightRect(const engine::Rect& rect, const engine::Color4B& color);
  void renderMaskSprite(float r = 0, float g = 0, float b = 0, float a = 0.8f);
  void setHitTestEnable(bool on) { m_bHitTestEnable = on; }
  void resetHitTest();
  void appendHitTestRect(const engine::Rect& rect) { m_listHitTest.push_back(rect); }
  void setHitTestFuncCallback(int handler);
  // True: the touch at p (window coordinates, points) is swallowed.
  using engine::Layer::touchBegan;
  bool touchBegan(const engine::Point& p);
  engine::Sprite* GetMask();

  void visit() override { engine::Layer::visit(); }

  bool GetIsClickTest() const { return m_bClickTest; }
  bool GetIsClickToContinue() const { return m_bClickToContinue; }
  bool GetIsMaskScene() const { return m_bMaskScene; }
  bool GetHitTestEnable() const { return m_bHitTestEnable; }
  engine::Sprite* GetMaskSprite() const { return m_pMaskSprite; }
  const std::list<MaskRectInfo>& GetHighlights() const { return m_listHighlight; }
  int GetHitTestHandler() const { return m_nHitTestHandler; }

 private:
  engine::Sprite* m_pMaskSprite = nullptr;  // a child of the layer
  bool m_bClickTest = false;
  bool m_bClickToContinue = false;
  bool m_bMaskScene = false;
  std::list<MaskRectInfo> m_listHighlight;
  bool m_bHitTestEnable = false;
  std::list<engine::Rect> m_listHitTest;
  int m_nHitTestHandler = 0;
};
