/*
 * Implements layers that take touches and device keys and hand them to script handlers, and
 * prepares the vertex data of colour layers. The enabled flags record what is wanted: onEnter
 * registers with the dispatchers accordingly, onExit unregisters, and the setters act on the
 * dispatchers at once only while the layer is running. Changes of a colour layer's size, colour or
 * opacity end in updateColor, which refreshes the colours of its vertices.
 */
#include "engine/Director.h"
#include "engine/KeypadDispatcher.h"
#include "engine/Node.h"
#include "engine/Touch.h"
#include "engine/TouchDispatcher.h"
#include "engine/script/LuaEngine.h"

namespace engine {

Layer::Layer() {
  // With the anchor ignored for positioning, the position places the lower-left corner, while
  // rotation and scale still work about the centre.
  m_ptAnchorPoint = Point(0.5f, 0.5f);
  m_bIgnoreAnchorPointForPosition = true;
}

Layer::~Layer() {
  // Normally gone with onExit; a layer destroyed while still registered must not linger,
  // even when a subclass registered itself its own way.
  Director* d = Director::getInstance();
  d->getTouchDispatcher()->removeDelegate(this);
  d->getKeypadDispatcher()->removeDelegate(this);
  // Zero stands for no handler, so these two calls make the script engine drop the registered
  // ones.
  registerScriptTouchHandler(0);
  registerScriptKeypadHandler(0);
}

namespace {
void replaceHandler(int& slot, int handler) {
  // Setting the same handler again must not remove it, or the slot would keep a handler the engine
  // has dropped.
  if (slot == handler) return;
  if (slot) {
    if (LuaEngine* engine = ScriptEngineManager::shared()->getScriptEngine()) engine->removeScriptHandler(slot);
  }
  slot = handler;
}
}  // namespace

void Layer::registerScriptTouchHandler(int handler) { replaceHandler(m_nScriptTouchHandler, handler); }
void Layer::registerScriptKeypadHandler(int handler) { replaceHandler(m_nScriptKeypadHandler, handler); }

// Calls the script handler with the phase name and the touch location and returns its result, or 0
// without a handler or an engine.
int Layer::callScriptTouch(const char* phase, Touch* touch) {
  LuaEngine* engine = ScriptEngineManager::shared()->getScriptEngine();
  if (!m_nScriptTouchHandler || !engine) return 0;
  // The handler may drop this layer (remove it from its parent); keep it for the call.
  retain();
  const Point p = touch->getLocation();
  LuaStack* stack = engine->getLuaStack();
  stack->pushString(phase);
  stack->pushFloat(p.x);
  stack->pushFloat(p.y);
  // The count must match the values pushed above: phase, x and y.
  int result = stack->executeFunctionByHandler(m_nScriptTouchHandler, 3);
  release();
  return result;
}

void Layer::callScriptKeypad(const char* event) {
  LuaEngine* engine = ScriptEngineManager::shared()->getScriptEngine();
  if (!m_nScriptKeypadHandler || !engine) return;
  retain();
  engine->getLuaStack()->pushString(event);
  engine->getLuaStack()->executeFunctionByHandler(m_nScriptKeypadHandler, 1);
  release();
}

// A non-zero handler result counts as true; a layer without a handler answers false.
bool Layer::touchBegan(Touch* touch) { return callScriptTouch("began", touch) != 0; }
void Layer::touchMoved(Touch* touch) { callScriptTouch("moved", touch); }
void Layer::touchEnded(Touch* touch) { callScriptTouch("ended", touch); }
void Layer::touchCancelled(Touch* touch) { callScriptTouch("cancelled", touch); }
void Layer::keyBackClicked() { callScriptKeypad("backClicked"); }
void Layer::keyMenuClicked() { callScriptKeypad("menuClicked"); }

Layer* Layer::create() {
  Layer* layer = new Layer();
  if (layer->init()) {
    layer->autorelease();
    return layer;
  }
  delete layer;
  return nullptr;
}

bool Layer::init() {
  setContentSize(Director::getInstance()->getWinSize());
  return true;
}

void Layer::registerWithTouchDispatcher() {
  Director::getInstance()->getTouchDispatcher()->addTargetedDelegate(this, m_nTouchPriority, m_bSwallowsTouches);
  m_bTouchRegistered = true;
}

void Layer::unregisterTouch() {
  // Also when registerWithTouchDispatcher was overridden and did not note the registration.
  Director::getInstance()->getTouchDispatcher()->removeDelegate(this);
  m_bTouchRegistered = false;
}

void Layer::setTouchEnabled(bool enabled) {
  if (m_bTouchEnabled == enabled) return;
  m_bTouchEnabled = enabled;
  // Off stage only the flag changes; onEnter acts on it later.
  if (!m_bRunning) return;
  if (enabled)
    registerWithTouchDispatcher();
  else
    unregisterTouch();
}

void Layer::setTouchPriority(int priority) {
  if (m_nTouchPriority == priority) return;
  m_nTouchPriority = priority;
  if (m_bTouchEnabled && m_bRunning) {
    // The priority is handed over at registration, so a new value needs a fresh registration.
    unregisterTouch();
    registerWithTouchDispatcher();
  }
}

void Layer::setSwallowsTouches(bool swallows) {
  if (m_bSwallowsTouches == swallows) return;
  m_bSwallowsTouches = swallows;
  if (m_bTouchEnabled && m_bRunning) {
    unregisterTouch();
    registerWithTouchDispatcher();
  }
}

void Layer::setKeypadEnabled(bool enabled) {
  if (m_bKeypadEnabled == enabled) return;
  m_bKeypadEnabled = enabled;
  if (!m_bRunning) return;
  KeypadDispatcher* kd = Director::getInstance()->getKeypadDispatcher();
  if (enabled) {
    kd->addDelegate(this);
    m_bKeypadRegistered = true;
  } else if (m_bKeypadRegistered) {
    kd->removeDelegate(this);
    m_bKeypadRegistered = false;
  }
}

void Layer::onEnter() {
  // Registration comes before Node::onEnter, so this layer registers ahead of children that do so
  // in their own onEnter.
  if (m_bTouchEnabled && !m_bTouchRegistered) registerWithTouchDispatcher();
  if (m_bKeypadEnabled && !m_bKeypadRegistered) {
    Director::getInstance()->getKeypadDispatcher()->addDelegate(this);
    m_bKeypadRegistered = true;
  }
  Node::onEnter();
}

void Layer::onExit() {
  // Done without looking at the flag, which an overriding registration may have left false.
  unregisterTouch();
  if (m_bKeypadRegistered) {
    Director::getInstance()->getKeypadDispatcher()->removeDelegate(this);
    m_bKeypadRegistered = false;
  }
  Node::onExit();
}

// ---- colour layer ----

namespace {
// Shared by the create overloads that take a colour: returns an autoreleased layer, or null when
// initWithColor fails.
template <typename... Args>
LayerColor* makeLayerColor(Args... args) {
  LayerColor* layer = new LayerColor();
  if (layer->initWithColor(args...)) {
    layer->autorelease();
    return layer;
  }
  delete layer;
  return nullptr;
}
}  // namespace

LayerColor* LayerColor::create() {
  LayerColor* layer = new LayerColor();
  if (layer->init()) {
    layer->autorelease();
    return layer;
  }
  delete layer;
  return nullptr;
}

LayerColor* LayerColor::create(const Color4B& color) { return makeLayerColor(color); }

LayerColor* LayerColor::create(const Color4B& color, float width, float height) {
  return makeLayerColor(color, width, height);
}

bool LayerColor::init() { return initWithColor(Color4B(0, 0, 0, 0)); }

bool LayerColor::initWithColor(const Color4B& color) {
  Size s = Director::getInstance()->getWinSize();
  return initWithColor(color, s.width, s.height);
}

bool LayerColor::initWithColor(const Color4B& color, float width, float height) {
  // Real and displayed values start equal, as without a parent that cascades; addChild rescales
  // the displayed ones if the new parent does.
  m_tRealColor = m_tDisplayedColor = Color3B(color.r, color.g, color.b);
  m_cRealOpacity = m_cDisplayedOpacity = color.a;
  setContentSize(Size(width, height));  // also updates the colours
  return true;
}

void LayerColor::setContentSize(const Size& size) {
  // Corners in triangle strip order: lower left, lower right, upper left, upper right. A size of
  // 200 by 100 gives (0,0), (200,0), (0,100), (200,100).
  m_fSquareVertices[0] = 0;
  m_fSquareVertices[1] = 0;
  m_fSquareVertices[2] = size.width;
  m_fSquareVertices[3] = 0;
  m_fSquareVertices[4] = 0;
  m_fSquareVertices[5] = size.height;
  m_fSquareVertices[6] = size.width;
  m_fSquareVertices[7] = size.height;
  Layer::setContentSize(size);
  updateColor();
}

void LayerColor::setColor(const Color3B& color) {
  ColorOpacity::setColor(color);
  updateColor();
}

void LayerColor::setOpacity(uint8_t opacity) {
  // The base works out the displayed opacity, parent included; only after that can updateColor
  // copy it.
  ColorOpacity::setOpacity(opacity);
  updateColor();
}

void LayerColor::updateDisplayedOpacity(uint8_t parentOpacity) {
  ColorOpacity::updateDisplayedOpacity(parentOpacity);
  updateColor();
}

void LayerColor::updateDisplayedColor(const Color3B& parentColor) {
  ColorOpacity::updateDisplayedColor(parentColor);
  updateColor();
}

// Gives all four corners the same displayed colour, scaled from 0..255 to 0..1: a channel of 51
// becomes 0.2. The colour is not multiplied by the alpha here.
void LayerColor::updateColor() {
  for (int i = 0; i < 4; ++i) {
    m_fSquareColors[i * 4 + 0] = m_tDisplayedColor.r / 255.0f;
    m_fSquareColors[i * 4 + 1] = m_tDisplayedColor.g / 255.0f;
    m_fSquareColors[i * 4 + 2] = m_tDisplayedColor.b / 255.0f;
    m_fSquareColors[i * 4 + 3] = m_cDisplayedOpacity / 255.0f;
  }
}

}  // namespace engine
