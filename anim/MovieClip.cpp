#include "anim/MovieClip.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "UI/text/TLLabelRichTex.h"
#include "anim/MCTiming.h"
#include "anim/loader/ClipNode.h"
#include "anim/loader/MCLoader.h"
#include "anim/loader/NodeCasts.h"
#include "engine/Array.h"
#include "engine/FileUtils.h"
#include "engine/LayerColor.h"
#include "engine/Log.h"
#include "engine/gl/LabelBMFont.h"
#include "engine/gl/LabelTTF.h"
#include "engine/gl/Sprite.h"
#include "engine/gl/SpriteFrame.h"
#include "engine/script/LuaEngine.h"

namespace {

enum : int { kTypeMovieClip = 1, kTypeSprite = 2, kTypeTTFText = 4, kTypeRect = 8 };

// Nested symbols are built depth first while a clip is created. The build keeps the chain of
// symbols being built, so a symbol that contains itself (directly or through others) gets an
// empty node at the point where it would recurse, and a budget of nested clips, so a file
// whose symbols fan out exponentially cannot stall the frame or exhaust memory. It also
// collects what was missing, logged once per name when the outermost clip is done.
constexpr size_t kMaxNestingDepth = 64;
constexpr int kMaxNestedClips = 20000;
constexpr size_t kMaxLoggedLines = 4096;
// Far above what an exported symbol holds; an element or layer can take two bytes of a file,
// and each becomes a node or an array, so a file could otherwise ask for gigabytes.
constexpr int kMaxLayers = 4096;
constexpr int kMaxElementsPerKeyframe = 4096;

struct BuildContext {
  std::string root;
  std::vector<const kivo::Symbol*> chain;
  std::vector<std::string> missing;  // log lines, each once
  int nestedClips = 0;
  bool budgetLogged = false;

  void note(const std::string& line) {
    if (std::find(missing.begin(), missing.end(), line) == missing.end()) missing.push_back(line);
  }
};
BuildContext* g_build = nullptr;

// Opens a build context unless one is open; the one that opened it logs what was missing.
class BuildScope {
 public:
  explicit BuildScope(const char* root) {
    if (!g_build) {
      g_build = &m_context;
      m_context.root = root ? root : "";
      m_bOwner = true;
    }
  }
  ~BuildScope() {
    if (!m_bOwner) return;
    g_build = nullptr;
    // Once per run: a clip rebuilt at every loop would otherwise repeat its lines.
    static std::set<std::string> logged;
    for (const std::string& what : m_context.missing) {
      std::string line = "movie clip \"" + m_context.root + "\": " + what;
      if (logged.count(line)) continue;
      if (logged.size() < kMaxLoggedLines) logged.insert(line);
      engine::log("%s", line.c_str());
    }
  }
  BuildScope(const BuildScope&) = delete;
  BuildScope& operator=(const BuildScope&) = delete;

 private:
  BuildContext m_context;
  bool m_bOwner = false;
};

void noteMissing(const char* what, const std::string& name) {
  if (g_build) g_build->note(std::string(what) + " \"" + name + "\" not found");
}

engine::Rect toRect(const kivo::Rect& r) { return engine::Rect(r.x(), r.y(), r.w(), r.h()); }

// Colour channels and opacity are cut to 8 bits when set; a value that is no number is 0.
uint8_t cut8(double v) {
  if (!std::isfinite(v)) return 0;
  if (v >= 9.2e18 || v <= -9.2e18) return 0;
  return static_cast<uint8_t>(static_cast<long long>(v));
}

engine::Color3B toColor(const kivo::Color& c) {
  return engine::Color3B(static_cast<uint8_t>(c.r()), static_cast<uint8_t>(c.g()), static_cast<uint8_t>(c.b()));
}

engine::LuaEngine* scriptEngine() { return engine::ScriptEngineManager::shared()->getScriptEngine(); }

void releaseHandler(int& handler) {
  if (handler) {
    if (engine::LuaEngine* e = scriptEngine()) e->removeScriptHandler(handler);
    handler = 0;
  }
}

const bool kCastRegistered = registerNodeCast(kTypeMovieClip, [](engine::Node* n) -> void* {
  return static_cast<MovieClip*>(n);
});
const bool kBoxRegistered = registerNodeBoundingBox(kTypeMovieClip, [](engine::Node* n) {
  return static_cast<MovieClip*>(n)->mcBoundingBox;
});

}  // namespace

MovieClip::MovieClip(bool asyncLoad) : m_bAsyncLoad(asyncLoad) {
  // The registrations above run at load time; touching them here keeps them linked in from
  // the static archive whenever the class is used.
  (void)kCastRegistered;
  (void)kBoxRegistered;
  setNodeType(kTypeMovieClip);
}

MovieClip::~MovieClip() {
  for (size_t i = 0; i < m_vecLayerNodes.size(); ++i) {
    removeLayerNodes(static_cast<int>(i));
    m_vecLayerNodes[i]->release();
  }
  m_vecLayerNodes.clear();
  releaseHandler(m_nPlayEndHandler);
  for (auto& entry : m_mapReplaceNode) entry.second->release();
  m_mapReplaceNode.clear();
  m_mapReplaceSprite.clear();
}

MovieClip* MovieClip::createWithName(const char* name, bool asyncLoad) {
  BuildScope scope(name);
  MovieClip* clip = new MovieClip(asyncLoad);
  if (!clip->initWithName(name)) {
    clip->release();
    return nullptr;
  }
  clip->autorelease();
  return clip;
}

bool MovieClip::initWithName(const char* name) {
  if (!name) return false;
  const kivo::Symbol* symbol = MCLoader::sharedMCLoader()->getSymbol(name);
  if (!symbol) {
    noteMissing("symbol", name);
    return false;
  }
  return initWithSymbol(symbol);
}

bool MovieClip::initWithSymbol(const kivo::Symbol* symbol) {
  if (!symbol) return false;
  BuildScope scope(symbol->name().c_str());
  retain();  // a keyframe script may drop the last other reference
  for (size_t i = 0; i < m_vecLayerNodes.size(); ++i) {
    removeLayerNodes(static_cast<int>(i));
    m_vecLayerNodes[i]->release();
  }
  m_vecLayerNodes.clear();
  m_vecLayerKeyframe.clear();

  m_pSymbolInfo = symbol;
  m_nFrameRate = symbol->framerate();
  mcBoundingBox = toRect(symbol->boundingbox());
  setContentSize(engine::Size(mcBoundingBox.size.width, mcBoundingBox.size.height));
  if (symbol->framecount() > 0) {
    int layers = symbol->layers_size();
    if (layers > kMaxLayers) {
      g_build->note("symbol \"" + symbol->name() + "\" has " + std::to_string(layers) + " layers; only the first " +
                    std::to_string(kMaxLayers) + " are played");
      layers = kMaxLayers;
    }
    m_vecLayerNodes.reserve(layers);
    for (int i = 0; i < layers; ++i) {
      const kivo::Layer& layer = symbol->layers(i);
      const int first = layer.keyframes_size() > 0 ? layer.keyframes(0).elements_size() : 0;
      engine::Array* nodes = engine::Array::createWithCapacity(static_cast<unsigned int>(std::min(first, 1024)));
      nodes->retain();
      m_vecLayerNodes.push_back(nodes);
    }
    m_vecLayerKeyframe.assign(layers, -1);
    std::vector<const kivo::Symbol*>& chain = g_build->chain;
    if (std::find(chain.begin(), chain.end(), symbol) != chain.end() || chain.size() >= kMaxNestingDepth) {
      // Only a keyframe script creating its own symbol gets here; nested elements are
      // refused before they are built.
      g_build->note("symbol \"" + symbol->name() + "\" created inside itself; shown empty there");
    } else {
      chain.push_back(symbol);
      for (int i = 0; i < getLayerCount(); ++i) resetLayer(i, 0);
      chain.pop_back();
    }
  }
  release();
  return true;
}

void MovieClip::play(int start, int count, int loops, bool reverse) {
  if (!m_pSymbolInfo) return;
  const int framecount = m_pSymbolInfo->framecount();
  if (start < 0 || start >= framecount) return;
  if (m_bPlaying) {
    if (loops > 0) m_nLoops = loops;
    return;
  }
  m_nLoops = loops;
  m_bReverse = reverse;
  std::fill(m_vecLayerKeyframe.begin(), m_vecLayerKeyframe.end(), -1);
  long long end = static_cast<long long>(start) + count;
  if (count < 0 || end >= framecount) end = framecount - 1;
  const float rate = static_cast<float>(m_nFrameRate);
  m_fStartTime = static_cast<float>(start) / rate;
  m_fEndTime = static_cast<float>(end + 1) / rate;
  m_fCurTime = m_bReverse ? m_fEndTime : m_fStartTime;
  retain();
  if (m_bAutoClear) clear();
  update(0);
  if (count != 0 && m_fEndTime > m_fStartTime) this->start();
  release();
}

void MovieClip::start() {
  m_bPlaying = true;
  scheduleUpdate();
}

void MovieClip::pause() {
  m_bPlaying = false;
  unscheduleUpdate();
}

void MovieClip::clear() {
  for (int i = 0; i < getLayerCount(); ++i) removeLayerNodes(i);
}

void MovieClip::update(float dt) {
  if (!m_pSymbolInfo) return;
  retain();  // scripts and end callbacks run from here
  m_fCurTime += m_bReverse ? -dt : dt;
  const bool ended = (m_bReverse && m_fCurTime < m_fStartTime) || m_fCurTime > m_fEndTime;
  if (ended && m_nLoops == 0) {
    for (int i = 0; i < getLayerCount(); ++i) updateLayer(i);
    m_bPlaying = false;
    unscheduleUpdate();
    callPlayEnd();
    release();
    return;
  }
  if (ended) {
    m_fCurTime = m_bReverse ? m_fEndTime : m_fStartTime;
    if (m_nLoops > 0) --m_nLoops;
  }
  for (int i = 0; i < getLayerCount(); ++i) updateLayer(i);
  release();
}

void MovieClip::updateLayer(int layer) {
  if (!m_pSymbolInfo || !validLayer(layer) || layer >= m_pSymbolInfo->layers_size()) return;
  float progress = 0;
  const int k = mctiming::keyframeAtTime(m_pSymbolInfo->layers(layer), m_fCurTime, m_nFrameRate,
                                         m_pSymbolInfo->framecount(), &progress);
  const bool changed = k != m_vecLayerKeyframe[layer];
  m_vecLayerKeyframe[layer] = k;
  if (k < 0) {
    // No keyframe here: the layer's nodes go wherever scripts have put them meanwhile.
    removeLayerNodes(layer, true);
    return;
  }
  if (changed) resetLayer(layer, k);
  if (progress > 0) updateKeyframe(layer, k, progress);
}

void MovieClip::resetLayer(int layer, int keyframe) {
  if (!m_pSymbolInfo || !validLayer(layer) || layer >= m_pSymbolInfo->layers_size()) return;
  const kivo::Layer& info = m_pSymbolInfo->layers(layer);
  if (info.keyframes_size() == 0 || keyframe < 0 || keyframe >= info.keyframes_size()) return;
  const kivo::Keyframe& kf = info.keyframes(keyframe);
  retain();  // nested clips run keyframe scripts while they are built
  int m = kf.elements_size();
  if (m > kMaxElementsPerKeyframe) {
    if (g_build)
      g_build->note("symbol \"" + m_pSymbolInfo->name() + "\" has a keyframe of " + std::to_string(m) +
                    " elements; only the first " + std::to_string(kMaxElementsPerKeyframe) + " are shown");
    m = kMaxElementsPerKeyframe;
  }
  if (m_bResetKeyframe) {
    removeLayerNodes(layer);
    for (int j = 0; j < m && validLayer(layer); ++j) addLayerChild(layer, obtainNode(kf.elements(j)));
  } else {
    const int n = static_cast<int>(m_vecLayerNodes[layer]->count());
    if (m > n) {
      for (int j = n; j < m && validLayer(layer); ++j) addLayerChild(layer, obtainNode(kf.elements(j)));
    } else {
      for (int j = n - 1; j >= m && validLayer(layer); --j) {
        engine::Node* node = static_cast<engine::Node*>(m_vecLayerNodes[layer]->lastObject());
        if (!node) break;
        if (node->getParent() == this) removeChild(node, true);
        m_vecLayerNodes[layer]->removeLastObject();
      }
    }
  }
  for (int j = 0; j < m && validLayer(layer); ++j) {
    engine::Node* node = static_cast<engine::Node*>(m_vecLayerNodes[layer]->objectAtIndex(j));
    if (node) applyElement(kf.elements(j), node);
  }
  if (!kf.script().empty()) runKeyframeScript(kf.script());
  release();
}

void MovieClip::updateKeyframe(int layer, int keyframe, float p) {
  if (!m_pSymbolInfo || !validLayer(layer) || layer >= m_pSymbolInfo->layers_size()) return;
  const kivo::Layer& info = m_pSymbolInfo->layers(layer);
  if (keyframe < 0 || keyframe + 1 >= info.keyframes_size()) return;
  const kivo::Keyframe& from = info.keyframes(keyframe);
  const kivo::Keyframe& to = info.keyframes(keyframe + 1);
  engine::Array* nodes = m_vecLayerNodes[layer];
  const int count = std::min({static_cast<int>(nodes->count()), to.elements_size(), from.elements_size()});
  for (int j = 0; j < count; ++j) {
    engine::Node* node = static_cast<engine::Node*>(nodes->objectAtIndex(j));
    const kivo::Element& a = from.elements(j);
    const kivo::Element& b = to.elements(j);
    if (a.rotation() != b.rotation()) node->setRotation((b.rotation() - a.rotation()) * p + a.rotation());
    const kivo::Point& sa = a.scalevalue();
    const kivo::Point& sb = b.scalevalue();
    if (sa.x() != sb.x() || sa.y() != sb.y()) {
      node->setScaleX(sa.x() + (sb.x() - sa.x()) * p);
      node->setScaleY(sa.y() + (sb.y() - sa.y()) * p);
    }
    const kivo::Point& pa = a.position();
    const kivo::Point& pb = b.position();
    if (pa.x() != pb.x() || pa.y() != pb.y()) {
      node->setPositionX(pa.x() + (pb.x() - pa.x()) * p);
      node->setPositionY(pa.y() + (pb.y() - pa.y()) * p);
    }
    if (a.alpha() != b.alpha()) {
      const float v = static_cast<float>(a.alpha()) * (1 - p) + static_cast<float>(b.alpha()) * p;
      // Truncated to an unsigned integer and limited to 255.
      const uint8_t opacity = !(v > 0) ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(static_cast<unsigned>(v));
      setNodeOpacityRecursive(node, opacity);
    }
    const kivo::Color& ca = a.color();
    const kivo::Color& cb = b.color();
    if (ca.r() != cb.r() || ca.g() != cb.g() || ca.b() != cb.b()) {
      auto channel = [p](int x, int y) -> uint8_t {
        if (x == y) return static_cast<uint8_t>(x);  // an equal channel keeps its value exactly
        return cut8(static_cast<float>(x) * (1 - p) + static_cast<float>(y) * p);
      };
      setNodeColorRecursive(node, engine::Color3B(channel(ca.r(), cb.r()), channel(ca.g(), cb.g()),
                                                  channel(ca.b(), cb.b())));
    }
  }
}

float MovieClip::getTimeLength(int frameRate) const {
  if (!m_pSymbolInfo) return 0;
  const int rate = frameRate == -1 ? m_nFrameRate : frameRate;
  return static_cast<float>(m_pSymbolInfo->framecount()) / static_cast<float>(rate);
}

void MovieClip::addLayerChild(int layer, engine::Node* node) {
  if (!node || !validLayer(layer)) return;
  m_vecLayerNodes[layer]->addObject(node);
  // A replacement node met twice stays where it is; the array still pairs it by index.
  if (!node->getParent()) addChild(node, layer - 100);
}

void MovieClip::removeLayerChild(int layer, engine::Node* node, bool cleanup) {
  if (!node || !validLayer(layer)) return;
  if (node->getParent() == this) removeChild(node, cleanup);
  m_vecLayerNodes[layer]->removeObject(node);
}

void MovieClip::removeLayerNodes(int layer, bool fromAnyParent) {
  if (!validLayer(layer)) return;
  engine::Array* nodes = m_vecLayerNodes[layer];
  if (nodes->count() == 0) return;
  // A copy: cleanup may run code that changes the layer.
  const std::vector<engine::Object*> copy = nodes->data();
  for (engine::Object* o : copy) o->retain();
  nodes->removeAllObjects();
  for (engine::Object* o : copy) {
    engine::Node* node = static_cast<engine::Node*>(o);
    if (node->getParent() == this)
      removeChild(node, true);
    else if (fromAnyParent && node->getParent())
      node->removeFromParentAndCleanup(true);
    o->release();
  }
}

engine::Array* MovieClip::getLayerNodes(int layer) const {
  return validLayer(layer) ? m_vecLayerNodes[layer] : nullptr;
}

int MovieClip::getLayerKeyframe(int layer) const {
  return layer >= 0 && layer < static_cast<int>(m_vecLayerKeyframe.size()) ? m_vecLayerKeyframe[layer] : -1;
}

engine::Node* MovieClip::obtainNode(const kivo::Element& element) {
  auto it = m_mapReplaceNode.find(element.libname());
  if (it != m_mapReplaceNode.end()) {
    resetNode(it->second);
    return it->second;
  }
  return buildNode(element);
}

engine::Node* MovieClip::buildNode(const kivo::Element& element) {
  engine::Node* node = nullptr;
  const int type = element.type();
  switch (type) {
    case kivo::Element::ND_MOVIECLIP: {
      const kivo::Symbol* symbol = MCLoader::sharedMCLoader()->getSymbol(element.libname().c_str());
      if (!symbol) {
        noteMissing("symbol", element.libname());
      } else if (g_build && std::find(g_build->chain.begin(), g_build->chain.end(), symbol) != g_build->chain.end()) {
        g_build->note("symbol \"" + element.libname() + "\" contains itself; shown empty there");
      } else if (g_build && g_build->chain.size() >= kMaxNestingDepth) {
        g_build->note("symbols nested deeper than " + std::to_string(kMaxNestingDepth) + "; shown empty below");
      } else if (g_build && g_build->nestedClips >= kMaxNestedClips) {
        if (!g_build->budgetLogged) {
          g_build->budgetLogged = true;
          g_build->note("more than " + std::to_string(kMaxNestedClips) + " nested clips; the rest shown empty");
        }
      } else {
        if (g_build) ++g_build->nestedClips;
        MovieClip* clip = new MovieClip(m_bAsyncLoad);
        if (clip->initWithSymbol(symbol)) {
          clip->autorelease();
          clip->mcBoundingBox = toRect(element.boundingbox());
          node = clip;
        } else {
          clip->release();
        }
      }
      break;
    }
    case kivo::Element::ND_BITMAP:
      if (m_bAsyncLoad) {
        node = MCLoader::sharedMCLoader()->loadSpriteAsync(element.libname().c_str());
      } else if (engine::SpriteFrame* frame = MCLoader::sharedMCLoader()->loadSpriteFrame(element.libname().c_str())) {
        node = engine::Sprite::createWithSpriteFrame(frame);
      } else {
        noteMissing("picture", element.libname());
      }
      break;
    case kivo::Element::ND_TTFTEXT:
    case kivo::Element::ND_BMTEXT:
      node = buildTextNode(element);
      break;
    case kivo::Element::ND_FRAME:
      node = MCFrame::createWithBox(toRect(element.boundingbox()));
      break;
    case kivo::Element::ND_RECT: {
      const kivo::Color& c = element.color();
      node = engine::LayerColor::create(engine::Color4B(static_cast<uint8_t>(c.r()), static_cast<uint8_t>(c.g()),
                                                        static_cast<uint8_t>(c.b()),
                                                        static_cast<uint8_t>(element.alpha())));
      break;
    }
    default:
      return engine::Node::create();  // placeholders (particles and unknown kinds) carry no name
  }
  if (!node) node = engine::Node::create();  // keeps nodes and elements paired by index
  if (element.has_instancename()) node->setInstanceName(element.instancename());
  return node;
}

engine::Node* MovieClip::buildTextNode(const kivo::Element& element) {
  const kivo::Color& c = element.color();
  if (!element.fnt().empty()) {
    engine::FileUtils* files = engine::FileUtils::getInstance();
    const std::string path = files->fullPathForFilename(element.fnt());
    unsigned long size = 0;
    unsigned char* data = files->getFileData(path.c_str(), "rb", &size);
    if (data) {
      delete[] data;
      const int a = element.alignment();
      const auto alignment = a == 1   ? engine::LabelBMFont::kAlignmentCenter
                             : a == 2 ? engine::LabelBMFont::kAlignmentRight
                                      : engine::LabelBMFont::kAlignmentLeft;
      if (engine::LabelBMFont* label = engine::LabelBMFont::create(element.text(), element.fnt(), 0, alignment)) {
        label->setColor(toColor(c));
        return label;
      }
    }
  }
  // Rich text: the engine's alignment codes, left (49), right (50) or centre (51).
  const int a = element.alignment();
  const int alignment = a == 0 ? 49 : a == 2 ? 50 : 51;
  const kivo::Rect& box = element.boundingbox();
  TLLabelRichTex* label = TLLabelRichTex::create("", static_cast<float>(element.fontsize()),
                                                 engine::Size(box.w(), box.h()), alignment, nullptr, 0, 0,
                                                 element.face() != "SimSun");
  if (!label) return nullptr;
  label->setFontColor(static_cast<uint8_t>(c.r()), static_cast<uint8_t>(c.g()), static_cast<uint8_t>(c.b()), 255);
  label->setRichString(element.text().c_str(), 0);
  return label;
}

void MovieClip::applyElement(const kivo::Element& element, engine::Node* node) {
  if (element.has_rotation()) node->setRotation(element.rotation());
  if (element.has_alpha()) setNodeOpacityRecursive(node, static_cast<uint8_t>(element.alpha()));
  if (element.has_color()) setNodeColorRecursive(node, toColor(element.color()));
  const kivo::Rect& box = element.boundingbox();
  node->setContentSize(engine::Size(box.w(), box.h()));
  if (element.has_scalevalue()) {
    node->setScaleX(element.scalevalue().x());
    node->setScaleY(element.scalevalue().y());
  }
  if (element.has_skew()) {
    node->setSkewX(element.skew().x());
    node->setSkewY(element.skew().y());
  }
  node->setPosition(engine::Point(element.position().x(), element.position().y()));
  if (node->getNodeType() == kTypeSprite && element.type() == kivo::Element::ND_BITMAP) {
    engine::Sprite* sprite = static_cast<engine::Sprite*>(node);
    if (m_bAsyncLoad) {
      MCLoader::sharedMCLoader()->loadSpriteFrameAsync(element.libname().c_str(), sprite);
    } else {
      auto it = m_mapReplaceSprite.find(element.libname());
      const std::string& name = it != m_mapReplaceSprite.end() ? it->second : element.libname();
      if (engine::SpriteFrame* frame = MCLoader::sharedMCLoader()->loadSpriteFrame(name.c_str()))
        sprite->setDisplayFrame(frame);
      else
        noteMissing("picture", name);
    }
  }
}

void MovieClip::runKeyframeScript(const std::string& script) {
  // Errors are reported by the script engine; the clip goes on.
  if (engine::LuaEngine* e = scriptEngine()) e->executeString(script.c_str());
}

void MovieClip::callPlayEnd() {
  if (m_pPlayEndTarget && m_pfnPlayEndSelector) {
    (m_pPlayEndTarget->*m_pfnPlayEndSelector)(m_uPlayEndParam);
    return;
  }
  if (m_nPlayEndHandler) {
    if (engine::LuaEngine* e = scriptEngine()) e->getLuaStack()->executeFunctionByHandler(m_nPlayEndHandler, 0);
  }
}

bool MovieClip::RegisterPlayEndCallbackHandler(int handler) {
  m_pPlayEndTarget = nullptr;
  m_pfnPlayEndSelector = nullptr;
  m_uPlayEndParam = 0;
  if (handler != m_nPlayEndHandler) releaseHandler(m_nPlayEndHandler);
  m_nPlayEndHandler = handler;
  return true;
}

bool MovieClip::RegisterPlayEndCallback(engine::Object* target, SEL_MovieClipPlayEnd selector, unsigned long param) {
  releaseHandler(m_nPlayEndHandler);
  m_pPlayEndTarget = target;
  m_pfnPlayEndSelector = selector;
  m_uPlayEndParam = param;
  return true;
}

void MovieClip::replaceSprite(const char* libName, const char* frameName) {
  if (!libName || !frameName) return;
  m_mapReplaceSprite[libName] = frameName;
}

void MovieClip::replaceNode(const char* libName, engine::Node* node) {
  if (!node || !libName) return;
  for (engine::Node* p = this; p; p = p->getParent()) {
    if (p == node) {
      engine::log("movie clip \"%s\": replaceNode(\"%s\") with the clip or one of its parents refused",
                  m_pSymbolInfo ? m_pSymbolInfo->name().c_str() : "", libName);
      return;
    }
  }
  node->retain();  // before leaving its parent, which may hold the only other reference
  if (node->getParent()) node->removeFromParentAndCleanup(false);
  engine::Node*& entry = m_mapReplaceNode[libName];
  if (entry) entry->release();
  entry = node;
  saveNodeState(node);
}

void MovieClip::saveNodeState(engine::Node* node) {
  m_fNodeRotation = node->getRotation();
  if (auto* co = dynamic_cast<engine::ColorOpacity*>(node)) {
    m_cNodeOpacity = co->getDisplayedOpacity();
    m_tNodeColor = co->getColor();
  } else {
    m_cNodeOpacity = 255;
    m_tNodeColor = engine::Color3B(255, 255, 255);
  }
  m_fNodeScaleX = node->getScaleX();
  m_fNodeScaleY = node->getScaleY();
  m_fNodeSkewX = node->getSkewX();
  m_fNodeSkewY = node->getSkewY();
}

void MovieClip::resetNode(engine::Node* node) {
  if (!node) return;
  node->setRotation(m_fNodeRotation);
  setNodeOpacityRecursive(node, m_cNodeOpacity);
  node->setScaleX(m_fNodeScaleX);
  node->setScaleY(m_fNodeScaleY);
  node->setSkewX(m_fNodeSkewX);
  node->setSkewY(m_fNodeSkewY);
}

void MovieClip::removeAllChildrenWithCleanup(bool cleanup) {
  clear();
  engine::NodeRGBA::removeAllChildrenWithCleanup(cleanup);
}

void MovieClip::setNodeOpacityRecursive(engine::Node* node, uint8_t opacity) {
  if (!node) return;
  switch (node->getNodeType()) {
    case kTypeSprite:
      static_cast<engine::Sprite*>(node)->setOpacity(opacity);
      return;
    case kTypeTTFText:
      static_cast<engine::LabelTTF*>(node)->setOpacity(opacity);
      return;
    case kTypeRect:
      static_cast<engine::LayerColor*>(node)->setOpacity(opacity);
      return;
    default:
      for (engine::Node* child : node->getChildren()) setNodeOpacityRecursive(child, opacity);
  }
}

void MovieClip::setNodeColorRecursive(engine::Node* node, const engine::Color3B& color) {
  if (!node) return;
  switch (node->getNodeType()) {
    case kTypeSprite:
      static_cast<engine::Sprite*>(node)->setColor(color);
      return;
    case kTypeTTFText:
      static_cast<engine::LabelTTF*>(node)->setColor(color);
      return;
    case kTypeRect:
      static_cast<engine::LayerColor*>(node)->setColor(color);
      return;
    default:
      for (engine::Node* child : node->getChildren()) setNodeColorRecursive(child, color);
  }
}
