/*
 * Keeps one shared layer that draws a mask sprite with a highlighted rectangle and decides which
 * touches it swallows. Highlights feed both sides: the list is read by touchBegan, while the
 * latest rectangle goes to the sprite's shader as fractions of the window. The sprite is built on
 * first use by GetMask and dropped by resetMaskLayer. Hit testing has its own list, switch and
 * script handler, which only resetHitTest clears together.
 */
#include "UI/TLMaskLayer.h"

#include "UI/ScriptHandlers.h"

#include "anim/loader/MCLoader.h"
#include "engine/Director.h"
#include "engine/gl/ShaderCache.h"
#include "engine/gl/Sprite.h"
#include "engine/script/LuaEngine.h"

namespace {

TLMaskLayer* g_pMaskLayer = nullptr;

using uiscript::releaseHandler;

uint8_t toByte(float v) {
  // Truncated to an unsigned integer and cut to 8 bits; out-of-range values wrap like it.
  if (!(v == v)) return 0;
  // Floats this large are multiples of 512, so their low byte is 0 anyway; returning early keeps
  // the cast below in range. Smaller values wrap: 300 gives 44 and -1 gives 255.
  if (v >= 4294967296.0f || v <= -4294967296.0f) return 0;
  long long n = static_cast<long long>(v);
  return static_cast<uint8_t>(static_cast<unsigned int>(n) & 0xff);
}

}  // namespace

TLMaskLayer* TLMaskLayer::sharedTLMaskLayer() {
  if (g_pMaskLayer) return g_pMaskLayer;
  TLMaskLayer* layer = new TLMaskLayer();
  // The global is set only after init succeeds, so a failed call leaves it null and the next call
  // tries again.
  if (!layer->init()) {
    delete layer;
    return nullptr;
  }
  g_pMaskLayer = layer;  // lives for the rest of the run
  return layer;
}

TLMaskLayer::~TLMaskLayer() {
  releaseHandler(m_nHitTestHandler);
  if (g_pMaskLayer == this) g_pMaskLayer = nullptr;
}

void TLMaskLayer::resetMaskLayer() {
  m_bClickTest = false;
  m_bClickToContinue = false;
  m_bMaskScene = false;
  m_listHighlight.clear();
  // The sprite belongs to the child list, so the pointer must be cleared with the removal; GetMask
  // then builds a new one.
  if (m_pMaskSprite) {
    removeChild(m_pMaskSprite, true);
    m_pMaskSprite = nullptr;
  }
}

void TLMaskLayer::appendHighlightRect(const engine::Rect& rect) {
  appendHighlightRect(rect, engine::Color4B(0, 0, 0, 1));
}

void TLMaskLayer::appendHighlightRect(const engine::Rect& rect, const engine::Color4B& color) {
  MaskRectInfo info;
  info.rect = rect;
  info.color[0] = color.r;
  info.color[1] = color.g;
  info.color[2] = color.b;
  info.color[3] = color.a;
  // Recorded before the checks below, so touches pass through the rectangle even when no mask can
  // be drawn.
  m_listHighlight.push_back(info);
  engine::Size win = engine::Director::getInstance()->getWinSize();
  engine::Sprite* mask = GetMask();
  if (!mask || win.width <= 0 || win.height <= 0) return;
  // The vertical start is measured from the top edge. In a 1000 by 500 window, a rectangle at
  // (100, 50) sized 200 by 100 gives 0.1, 0.7, 0.2, 0.2.
  mask->setCustomValues(rect.origin.x / win.width, 1 - (rect.origin.y + rect.size.height) / win.height,
                        rect.size.width / win.width, rect.size.height / win.height);
}

void TLMaskLayer::renderMaskSprite(float r, float g, float b, float a) {
  engine::Sprite* mask = GetMask();
  if (!mask) return;
  mask->setColor(engine::Color3B(toByte(r), toByte(g), toByte(b)));
  mask->setOpacity(toByte(a));
}

void TLMaskLayer::resetHitTest() {
  m_bHitTestEnable = false;
  m_listHitTest.clear();
  releaseHandler(m_nHitTestHandler);
}

void TLMaskLayer::setHitTestFuncCallback(int handler) {
  // Setting the same handler again must not release the reference that is still in use.
  if (handler == m_nHitTestHandler) return;
  releaseHandler(m_nHitTestHandler);
  m_nHitTestHandler = handler;
}

// The order decides: click-to-continue swallows every touch, then a highlight lets it through,
// then the click test swallows the rest. The hit test only reports to the script and never
// swallows.
bool TLMaskLayer::touchBegan(const engine::Point& p) {
  engine::LuaEngine* lua = engine::ScriptEngineManager::shared()->getScriptEngine();
  if (m_bClickToContinue) {
    if (lua) lua->executeGlobalFunction("endGuide");
    return true;
  }
  for (const MaskRectInfo& h : m_listHighlight)
    if (h.rect.containsPoint(p)) return false;
  if (m_bClickTest) return true;
  if (m_bHitTestEnable && !m_listHitTest.empty()) {
    bool inside = false;
    for (const engine::Rect& r : m_listHitTest) inside = inside || r.containsPoint(p);
    if (m_nHitTestHandler && lua) {
      lua->getLuaStack()->pushBoolean(inside);
      lua->getLuaStack()->executeFunctionByHandler(m_nHitTestHandler, 1);
    }
  }
  return false;
}

engine::Sprite* TLMaskLayer::GetMask() {
  if (m_pMaskSprite) return m_pMaskSprite;
  engine::Size win = engine::Director::getInstance()->getWinSize();
  engine::Texture2D* texture = MCLoader::sharedMCLoader()->createTexture(
      "mask_layer", static_cast<int>(win.width), static_cast<int>(win.height));
  engine::Sprite* sprite = texture ? engine::Sprite::createWithTexture(texture) : engine::Sprite::create();
  if (!sprite) return nullptr;
  if (engine::GLProgram* program = engine::ShaderCache::getInstance()->programForKey(engine::kShader_PositionTextureMaskLayer))
    sprite->setShaderProgram(program);
  sprite->setPosition(win.width / 2, win.height / 2);
  addChild(sprite);
  m_pMaskSprite = sprite;
  return sprite;
}
