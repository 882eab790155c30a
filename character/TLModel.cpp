/*
 * Plays a symbol's layered keyframe animation as sprites in one batch. play sets a time range and
 * update moves the time through it; for each layer, updateLayer finds the keyframe covering that
 * time, rebuilds the layer's sprites when it changed, tweens them toward the next keyframe and
 * runs the scripts passed on the way. Three lists run in parallel by layer index: the nodes, the
 * keyframe shown and the last keyframe whose script is accounted for. In the latter two, -1 stands
 * for none. Each layer holds its own reference to its nodes, apart from the one a parent holds.
 */
#include "character/TLModel.h"

#include <algorithm>
#include <cmath>

#include "anim/loader/MCLoader.h"
#include "anim/loader/NodeCasts.h"
#include "character/TLFrameTiming.h"
#include "character/TLScriptCalls.h"
#include "character/TLSprite.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/Texture2D.h"

namespace {

constexpr int kTypeModel = 12;

// The type number is checked first, so a sprite whose node type is not 2 counts as no sprite here.
engine::Sprite* asSprite(engine::Node* n) { return n && n->getNodeType() == 2 ? dynamic_cast<engine::Sprite*>(n) : nullptr; }

// Keeps the low 8 bits, so values wrap instead of being limited: 256 gives 0 and -1 gives 255.
uint8_t cutByte(int v) { return static_cast<uint8_t>(v & 0xFF); }

// A float channel value (from a tween) as a byte: truncated, 0 below, 255 above.
uint8_t channelByte(float v) {
  // Written as a negated test so that NaN also ends up as 0.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<uint8_t>(v);
}

}  // namespace

// Blends two angles along the shorter arc. From 350 to 10 with p 0.25 the plain difference is 340,
// so the arc through 0 is used, 20 degrees long. It is measured downward from the smaller angle,
// and as a > b, q is 0.75 and g is 15. That passes 0 by 5 degrees, giving 355. With p 0.75, g is 5
// and the result 5.
float TLModelAngle(float a, float b, float p) {
  if (a < 0) a += 360.0f;
  if (b < 0) b += 360.0f;
  const float hi = std::max(a, b), lo = std::min(a, b);
  if (hi - lo <= 180.0f) return a + (b - a) * p;
  const float q = a > b ? 1.0f - p : p;
  const float g = (360.0f - hi + lo) * q;
  return g > lo ? 360.0f - (g - lo) : lo - g;
}

TLModel* TLModel::createWithName(const char* name, bool async, float texCoordScale) {
  TLModel* m = new TLModel(async, texCoordScale);
  // On failure the model is not yet in the autorelease pool, so it is deleted directly. A symbol
  // that yields no texture fails as well as an unknown name.
  if (!m->initWithName(name)) {
    delete m;
    return nullptr;
  }
  m->autorelease();
  return m;
}

TLModel::TLModel(bool async, float texCoordScale) : m_bAsyncLoad(async), m_fTexCoordScale(texCoordScale) {
  // A function-local static, so the cast is registered once, by the first model constructed. The
  // lambda converts to TLModel* before the pointer becomes void*, which is what makes casting it
  // back to TLModel* valid.
  static const bool registered =
      registerNodeCast(kTypeModel, [](engine::Node* n) -> void* { return static_cast<TLModel*>(n); });
  (void)registered;
  setNodeType(kTypeModel);
}

TLModel::~TLModel() {
  for (size_t i = 0; i < m_vecLayerNodes.size(); ++i) {
    // Drops the layers' own references only; nodes that are also children still have the one held
    // for the child list.
    for (engine::Node* n : m_vecLayerNodes[i]) n->release();
    m_vecLayerNodes[i].clear();
  }
  tlscript::ReleaseHandler(m_nPlayEndHandler);
  tlscript::ReleaseHandler(m_nRegisteredPreCallHandler);
}

bool TLModel::initWithName(const char* name) {
  if (!name) return false;
  const kivo::Symbol* symbol = MCLoader::sharedMCLoader()->getSymbol(name);
  if (!symbol) return false;
  return initWithSymbol(symbol);
}

bool TLModel::initWithSymbol(const kivo::Symbol* symbol) {
  if (!symbol) return false;
  m_pSymbolInfo = symbol;
  m_nFrameRate = symbol->framerate();
  const kivo::Rect& box = symbol->boundingbox();
  mcBoundingBox = engine::Rect(box.x(), box.y(), box.w(), box.h());
  setContentSize(engine::Size(box.w(), box.h()));
  if (symbol->framecount() > 0) {
    const int layers = symbol->layers_size();
    m_vecLayerNodes.assign(layers, {});
    m_vecLayerKeyframe.assign(layers, -1);
    m_vecLayerScriptKeyframe.assign(layers, -1);
    // Builds every layer's first keyframe now, because resetLayer is also what loads the batch
    // texture tested below. The records stay at -1, so the first update still treats its keyframe
    // as new.
    for (int i = 0; i < layers; ++i) resetLayer(i, 0);
  }
  return getTexture() != nullptr;
}

// ---- playing ----

void TLModel::play(int startFrame, int count, int loops, bool reverse) {
  if (!m_pSymbolInfo) return;
  const int frames = m_pSymbolInfo->framecount();
  if (startFrame < 0 || startFrame >= frames) return;
  // While playing, a new call can only change the remaining loops; its range and direction are
  // ignored. Call stop first to play something else.
  if (m_bPlaying) {
    if (loops > 0) m_nLoops = loops;
    return;
  }
  // A rate of 0 cannot be played; scripts set one with setFrameRate first.
  if (m_nFrameRate <= 0) return;
  m_nLoops = loops;
  m_bReverse = reverse;
  // Forgetting the shown keyframes makes the update below rebuild every layer, which it must do
  // after clear has emptied them.
  std::fill(m_vecLayerKeyframe.begin(), m_vecLayerKeyframe.end(), -1);
  std::fill(m_vecLayerScriptKeyframe.begin(), m_vecLayerScriptKeyframe.end(), -1);
  // count is the number of frames after the start frame. Start 2 and count 3 give end 5, and at
  // rate 12 a range from 2/12 to 6/12 seconds, since frame 5 is shown to its end. With 10 frames,
  // start 8 and count 3 would give 11, which is cut to 9; a negative count also runs to the last
  // frame.
  long long end = static_cast<long long>(startFrame) + count;
  if (count < 0 || end >= frames) end = frames - 1;
  const float rate = static_cast<float>(m_nFrameRate);
  m_fStartTime = static_cast<float>(startFrame) / rate;
  m_fEndTime = static_cast<float>(end + 1) / rate;
  m_fCurTime = reverse ? m_fEndTime : m_fStartTime;
  if (m_bAutoClear) clear();
  // Shows the first frame at once instead of at the next scheduled step; with count 0 this is all
  // that happens.
  update(0);
  if (count == 0) return;
  if (m_fEndTime > m_fStartTime) start();
}

void TLModel::start() {
  if (m_bPlaying) return;
  m_bPlaying = true;
  scheduleUpdate();
}

// Leaves the current time and the layers as they are, so start goes on from the same place.
void TLModel::stop() {
  if (!m_bPlaying) return;
  m_bPlaying = false;
  unscheduleUpdate();
}

void TLModel::update(float dt) {
  // Keyframe scripts and end callbacks may drop the last other reference to the model.
  retain();
  m_fCurTime = m_bReverse ? m_fCurTime - dt : m_fCurTime + dt;
  // Reaching a limit exactly does not end the pass; the time must go beyond it. So the update(0)
  // in play, which stands exactly on a limit, is never taken for the end.
  const bool ended = (m_bReverse && m_fCurTime < m_fStartTime) || m_fCurTime > m_fEndTime;
  const int layers = static_cast<int>(m_vecLayerNodes.size());
  if (ended && m_nLoops == 0) {
    for (int i = 0; i < layers; ++i) updateLayer(i);
    // Cleared before the callbacks, so that an end callback can call play again; play would
    // otherwise see a running model and return early.
    m_bPlaying = false;
    unscheduleUpdate();
    // The C++ callback takes precedence over the script handler, and one end of playing calls at
    // most one of them.
    if (m_pEndTarget && m_pEndCallback) {
      (m_pEndTarget->*m_pEndCallback)(m_uEndParam);
    } else if (m_nPlayEndHandler) {
      tlscript::CallHandler(m_nPlayEndHandler);
    }
    release();
    return;
  }
  if (ended) {
    // The overshoot is dropped: a pass begins exactly at its limit.
    m_fCurTime = m_bReverse ? m_fEndTime : m_fStartTime;
    // loops counts the repeats after the first pass, so 2 plays three passes. A negative value
    // never reaches 0 and repeats until stopped.
    if (m_nLoops > 0) --m_nLoops;
  }
  for (int i = 0; i < layers; ++i) updateLayer(i);
  release();
}

void TLModel::updateLayer(int i) {
  if (!m_pSymbolInfo || i < 0 || i >= static_cast<int>(m_vecLayerNodes.size()) || i >= m_pSymbolInfo->layers_size())
    return;
  const kivo::Layer& layer = m_pSymbolInfo->layers(i);
  float p = 0.0f;
  const int k = tltiming::KeyframeAt(layer.keyframes(), m_fCurTime, m_nFrameRate, m_pSymbolInfo->framecount(), &p);
  // Compared before the record is overwritten; the result decides both the rebuild and the special
  // case for keyframe 0.
  const bool changed = k != m_vecLayerKeyframe[i];
  m_vecLayerKeyframe[i] = k;
  if (k < 0) {
    removeLayerNodes(i);
  } else {
    if (changed) resetLayer(i, k);
    if (p > 0.0f) updateKeyframe(i, k, p);
  }
  if (k == 0 && changed) {
    // Keyframe 0's script waits for the next update. Coming round to keyframe 0 again after a
    // later keyframe, the record goes back to 0 (keyframe 0's script does not run again), so
    // that the keyframes of the next pass all run theirs.
    if (m_vecLayerScriptKeyframe[i] > 0) m_vecLayerScriptKeyframe[i] = 0;
    return;
  }
  // Catches up on keyframes that a long step jumped over: record 1 and k 4 run scripts 2, 3 and 4
  // in order. After play has set the record to -1, starting inside keyframe 3 runs 0 to 3. Going
  // backward from 3 to 2, from is 4, so nothing runs and only the record goes down.
  const int from = m_vecLayerScriptKeyframe[i] + 1;
  m_vecLayerScriptKeyframe[i] = k;
  for (int j = from; j <= k; ++j) executeKeyframeScript(i, j);
}

void TLModel::executeKeyframeScript(int i, int j) {
  if (!m_pSymbolInfo || i < 0 || i >= m_pSymbolInfo->layers_size()) return;
  const kivo::Layer& layer = m_pSymbolInfo->layers(i);
  if (layer.keyframes_size() == 0 || j < 0 || j >= layer.keyframes_size()) return;
  // The symbol belongs to the loader for the whole run: the strings stay valid across the calls.
  const std::string& script = layer.keyframes(j).script();
  if (script.empty()) return;
  const char* name = m_pSymbolInfo->name().c_str();
  // Both handlers get the script text and the symbol name before the script runs. Nothing they
  // return is looked at, so they cannot hold it back this way.
  if (m_nPreCallHandler) tlscript::CallHandler(m_nPreCallHandler, script.c_str(), name);
  if (m_nRegisteredPreCallHandler) tlscript::CallHandler(m_nRegisteredPreCallHandler, script.c_str(), name);
  tlscript::RunSource(script.c_str());
}

// ---- layers ----

void TLModel::appendLayerNode(int i, engine::Node* node) {
  // The layer's own reference keeps the node valid in the list even when something else takes it
  // out of the tree.
  node->retain();
  m_vecLayerNodes[i].push_back(node);
  engine::Sprite* s = asSprite(node);
  // A node without a texture stays in the list only, holding its place, and is never drawn. Layer
  // 0 gets z-order -100 and layer 3 gets -97, so later layers draw on top, while layers below
  // index 100 stay under children at 0.
  if (s && s->getTexture() && !node->getParent()) addChild(node, i - 100);
}

void TLModel::removeLayerNodes(int i) {
  std::vector<engine::Node*> nodes;
  // The layer's list is emptied before any node is detached, so code reached from the removal
  // finds no half-removed entries.
  nodes.swap(m_vecLayerNodes[i]);
  for (engine::Node* n : nodes) {
    if (n->getParent()) n->removeFromParentAndCleanup(true);
    n->release();
  }
}

void TLModel::resetLayer(int i, int k) {
  if (!m_pSymbolInfo || i < 0 || i >= m_pSymbolInfo->layers_size() || i >= static_cast<int>(m_vecLayerNodes.size()))
    return;
  const kivo::Layer& layer = m_pSymbolInfo->layers(i);
  // A bad keyframe index returns before the removal, so the nodes already shown stay.
  if (layer.keyframes_size() == 0 || k < 0 || k >= layer.keyframes_size()) return;
  removeLayerNodes(i);
  const kivo::Keyframe& kf = layer.keyframes(k);
  MCLoader* loader = MCLoader::sharedMCLoader();
  for (const kivo::Element& e : kf.elements()) {
    // The batch takes its texture from the first element whose texture loads and keeps it from
    // then on, whatever later elements name.
    if (!getTexture() && !e.libname().empty()) {
      if (engine::Texture2D* texture = loader->loadTextureByFrame(e.libname().c_str()))
        initWithTexture(texture, kDefaultCapacity);
    }
    TLSprite* sprite = nullptr;
    if (e.type() == kivo::Element::ND_BITMAP) {
      if (engine::SpriteFrame* frame = loader->loadSpriteFrame(e.libname().c_str())) {
        sprite = TLSprite::createWithSpriteFrame(frame, m_fTexCoordScale);
        if (sprite && !e.instancename().empty()) sprite->setInstanceName(e.instancename());
      }
    }
    // Elements and nodes stay paired by index: an element that draws nothing gets an empty sprite.
    if (!sprite) sprite = TLSprite::createEmpty(m_fTexCoordScale);
    appendLayerNode(i, sprite);
  }
  const std::vector<engine::Node*>& nodes = m_vecLayerNodes[i];
  // A second pass, as every element now has its node at the same index.
  for (int j = 0; j < kf.elements_size() && j < static_cast<int>(nodes.size()); ++j) applyElement(nodes[j], kf.elements(j));
}

void TLModel::applyElement(engine::Node* node, const kivo::Element& e) {
  // Optional fields that are absent leave the new sprite's own value; content size and position
  // are written in any case.
  if (e.has_rotation()) node->setRotation(e.rotation());
  if (e.has_alpha()) {
    if (engine::Sprite* s = asSprite(node)) s->setOpacity(cutByte(e.alpha()));
  }
  node->setContentSize(engine::Size(e.boundingbox().w(), e.boundingbox().h()));
  if (e.has_scalevalue()) {
    node->setScaleX(e.scalevalue().x());
    node->setScaleY(e.scalevalue().y());
  }
  if (e.has_skew()) {
    node->setSkewX(e.skew().x());
    node->setSkewY(e.skew().y());
  }
  node->setPosition(engine::Point(e.position().x(), e.position().y()));
}

void TLModel::updateKeyframe(int i, int k, float p) {
  if (!m_pSymbolInfo || i < 0 || i >= m_pSymbolInfo->layers_size() || i >= static_cast<int>(m_vecLayerNodes.size()))
    return;
  const kivo::Layer& layer = m_pSymbolInfo->layers(i);
  // The last keyframe has none after it to tween toward.
  if (k < 0 || k + 1 >= layer.keyframes_size()) return;
  const kivo::Keyframe& ka = layer.keyframes(k);
  const kivo::Keyframe& kb = layer.keyframes(k + 1);
  const std::vector<engine::Node*>& nodes = m_vecLayerNodes[i];
  // Nodes can be added to or removed from a layer, and two keyframes may differ in their number of
  // elements; whatever lacks a partner is not tweened.
  const int n = std::min({static_cast<int>(nodes.size()), kb.elements_size(), ka.elements_size()});
  for (int j = 0; j < n; ++j) {
    engine::Node* node = nodes[j];
    const kivo::Element& a = ka.elements(j);
    const kivo::Element& b = kb.elements(j);
    // Properties equal in both keyframes are skipped, as resetLayer has already set them. Rotation
    // is blended straight, so 350 to 10 turns back through 180, unlike the skew below.
    if (a.rotation() != b.rotation()) node->setRotation((b.rotation() - a.rotation()) * p + a.rotation());
    if (a.scalevalue().x() != b.scalevalue().x() || a.scalevalue().y() != b.scalevalue().y()) {
      node->setScaleX(a.scalevalue().x() + (b.scalevalue().x() - a.scalevalue().x()) * p);
      node->setScaleY(a.scalevalue().y() + (b.scalevalue().y() - a.scalevalue().y()) * p);
    }
    if (a.position().x() != b.position().x() || a.position().y() != b.position().y()) {
      node->setPositionX(a.position().x() + (b.position().x() - a.position().x()) * p);
      node->setPositionY(a.position().y() + (b.position().y() - a.position().y()) * p);
    }
    if (a.skew().x() != b.skew().x() || a.skew().y() != b.skew().y()) {
      node->setSkewX(TLModelAngle(a.skew().x(), b.skew().x(), p));
      node->setSkewY(TLModelAngle(a.skew().y(), b.skew().y(), p));
    }
    engine::Sprite* s = asSprite(node);
    if (!s) continue;
    if (a.alpha() != b.alpha()) {
      // From alpha 200 to 100 with p 0.25: 150 + 25 = 175.
      const float v = static_cast<float>(a.alpha()) * (1.0f - p) + static_cast<float>(b.alpha()) * p;
      s->setOpacity(channelByte(v));
    }
    const kivo::Color& ca = a.color();
    const kivo::Color& cb = b.color();
    if (ca.r() != cb.r() || ca.g() != cb.g() || ca.b() != cb.b()) {
      // Truncated, then cut to 8 bits when set (opacity above is limited to 255 instead).
      auto channel = [p](int x, int y) -> uint8_t {
        // Equal values skip the blend, whose rounding could land just below the number and lose 1
        // when truncated.
        if (x == y) return cutByte(x);
        const double v = static_cast<float>(x) * (1.0f - p) + static_cast<float>(y) * p;
        // Converting a double outside the long long range is undefined, so such values become 0
        // first.
        if (!std::isfinite(v) || v >= 9.2e18 || v <= -9.2e18) return 0;
        // Blending 200 and 400 with p 0.5 gives 300, which is cut to 44.
        return static_cast<uint8_t>(static_cast<long long>(v));
      };
      s->setColor(engine::Color3B(channel(ca.r(), cb.r()), channel(ca.g(), cb.g()), channel(ca.b(), cb.b())));
    }
  }
}

void TLModel::clear() {
  // The keyframe records are kept, so a cleared layer stays empty until its keyframe changes or
  // play resets the records.
  for (size_t i = 0; i < m_vecLayerNodes.size(); ++i) removeLayerNodes(static_cast<int>(i));
}

void TLModel::removeAllChildrenWithCleanup(bool cleanup) {
  // Done first, or the layer lists would go on holding nodes that are no longer children.
  clear();
  engine::SpriteBatchNode::removeAllChildrenWithCleanup(cleanup);
}

void TLModel::addLayerChild(int i, engine::Node* node) {
  if (!node || i < 0 || i >= static_cast<int>(m_vecLayerNodes.size())) return;
  // The node goes after the existing ones and is dropped with them when the layer next changes
  // keyframe.
  appendLayerNode(i, node);
}

void TLModel::removeLayerChild(int i, engine::Node* node, bool cleanup) {
  if (!node || i < 0 || i >= static_cast<int>(m_vecLayerNodes.size())) return;
  std::vector<engine::Node*>& nodes = m_vecLayerNodes[i];
  auto it = std::find(nodes.begin(), nodes.end(), node);
  if (it == nodes.end()) return;
  nodes.erase(it);
  if (node->getParent() == this) removeChild(node, cleanup);
  // Released last: the layer's reference keeps the node alive while it is removed from the tree.
  node->release();
}

float TLModel::getTimeLength(int rate) {
  // A rate of -1 selects the model's own rate. 24 frames at rate 12 last 2 seconds; a rate of 0
  // gives 0 instead of a division by zero.
  const int r = rate == -1 ? m_nFrameRate : rate;
  if (!m_pSymbolInfo || r == 0) return 0.0f;
  return static_cast<float>(m_pSymbolInfo->framecount()) / static_cast<float>(r);
}

// ---- callbacks and handlers ----

bool TLModel::RegisterPlayEndCallbackHandler(int handler) {
  // The C++ callback must go, since update would prefer it to the new handler.
  m_pEndTarget = nullptr;
  m_pEndCallback = nullptr;
  m_uEndParam = 0;
  // Registering the same handler again must not release the reference that is kept.
  if (handler != m_nPlayEndHandler) tlscript::ReleaseHandler(m_nPlayEndHandler);
  m_nPlayEndHandler = handler;
  return true;
}

bool TLModel::RegisterPlayEndCallback(engine::Object* target, EndCallback callback, unsigned long param) {
  tlscript::ReleaseHandler(m_nPlayEndHandler);
  // The target is not retained, so it must outlive its registration or be replaced before it goes.
  m_pEndTarget = target;
  m_pEndCallback = callback;
  m_uEndParam = param;
  return true;
}

void TLModel::RegisterPreCallScript(int handler) {
  // Without this test, registering the current handler again would release it and then store it.
  if (handler == m_nRegisteredPreCallHandler) return;
  UnRegisterPreCallScript();
  m_nRegisteredPreCallHandler = handler;
}

void TLModel::UnRegisterPreCallScript() { tlscript::ReleaseHandler(m_nRegisteredPreCallHandler); }

// ---- queries, colour and opacity ----

void TLModel::getLayerFirstNodePosition(const char* name, float* x, float* y) {
  float px = getPositionX(), py = getPositionY();
  if (name && m_pSymbolInfo) {
    const int layers = std::min(m_pSymbolInfo->layers_size(), static_cast<int>(m_vecLayerNodes.size()));
    for (int i = 0; i < layers; ++i) {
      // A layer with the right name but no nodes is passed over, so a later one of the same name
      // can match.
      if (m_pSymbolInfo->layers(i).name() != name || m_vecLayerNodes[i].empty()) continue;
      const engine::Point& first = m_vecLayerNodes[i].front()->getPosition();
      // Adds plain offsets without the model's scale or rotation: a model at x 100 with a node at
      // x 5 gives 105. With no match the model's own position is returned.
      px += first.x;
      py += first.y;
      break;
    }
  }
  if (x) *x = px;
  if (y) *y = py;
}

std::string TLModel::getTextureName() {
  if (!m_pSymbolInfo) return "";
  // Searches the symbol's data, not the loaded batch texture, so the first named element decides
  // even if its texture failed to load.
  for (const kivo::Layer& layer : m_pSymbolInfo->layers())
    for (const kivo::Keyframe& kf : layer.keyframes())
      for (const kivo::Element& e : kf.elements())
        if (!e.libname().empty()) return MCLoader::sharedMCLoader()->getFrameTexture(e.libname().c_str());
  return "";
}

void TLModel::setColor(const engine::Color3B& color) {
  // Reaches only the sprites that are children now; the ones built at a layer's next keyframe do
  // not inherit the colour.
  for (engine::Node* child : getChildren())
    if (engine::Sprite* s = dynamic_cast<engine::Sprite*>(child)) s->setColor(color);
}

const engine::Color3B& TLModel::getColor() const {
  // The return type is a reference, so the value needs a member to live in. Each call overwrites
  // it: copy the colour if it must last.
  m_tColorRead = engine::Color3B(255, 255, 255);
  if (!m_vecChildren.empty())
    if (engine::Sprite* s = dynamic_cast<engine::Sprite*>(m_vecChildren.front())) m_tColorRead = s->getColor();
  return m_tColorRead;
}

void TLModel::setOpacity(uint8_t opacity) {
  for (engine::Node* child : getChildren())
    if (engine::Sprite* s = dynamic_cast<engine::Sprite*>(child)) s->setOpacity(opacity);
}

uint8_t TLModel::getOpacity() const {
  // The first child speaks for the whole model; without one, or if it is no sprite, the answer is
  // fully opaque.
  if (!m_vecChildren.empty())
    if (engine::Sprite* s = dynamic_cast<engine::Sprite*>(m_vecChildren.front())) return s->getOpacity();
  return 255;
}

const std::vector<engine::Node*>& TLModel::getLayerNodes(int layer) const {
  // Static, so that the reference returned for a bad index stays valid. For a good index the
  // caller sees the live list, which changes with the layer's keyframe.
  static const std::vector<engine::Node*> kNone;
  return layer >= 0 && layer < static_cast<int>(m_vecLayerNodes.size()) ? m_vecLayerNodes[layer] : kNone;
}

int TLModel::getLayerKeyframe(int layer) const {
  // -1 means either a bad index or a layer with no keyframe shown.
  return layer >= 0 && layer < static_cast<int>(m_vecLayerKeyframe.size()) ? m_vecLayerKeyframe[layer] : -1;
}

int TLModel::getLayerScriptKeyframe(int layer) const {
  return layer >= 0 && layer < static_cast<int>(m_vecLayerScriptKeyframe.size()) ? m_vecLayerScriptKeyframe[layer]
                                                                                   : -1;
}
