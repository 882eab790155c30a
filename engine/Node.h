#pragma once
// The scene graph: nodes and the node families built on them (colour-and-opacity nodes,
// layers, scenes, colour layers).
//
// A node's transform to its parent maps a point p of the node's own space to
//   position + R * S * K * (p - anchorInPoints)
// with K the skew (x' = x + tan(skewX) * y, y' = y + tan(skewY) * x), which shears the content
// before it is scaled, S the scale and R the rotation, clockwise in degrees (rotation x turns
// the node's x axis, rotation y its y axis; setRotation sets both). With the anchor ignored for position, position names where the
// bottom-left corner of the untransformed content goes; rotation and scale still pivot on
// the anchor. An additional transform, when set, is applied after all of that.
#include <functional>
#include <string>
#include <vector>

#include "engine/Geometry.h"
#include "engine/KeypadDispatcher.h"
#include "engine/Object.h"
#include "engine/TouchDispatcher.h"

namespace engine {

class Action;
class GLProgram;
class Touch;

enum { kNodeTagInvalid = -1 };

class Node : public Object {
 public:
  Node();
  ~Node() override;
  static Node* create();  // autoreleased
  virtual bool init() { return true; }

  // Children. Adding a node that already has a parent, or null, is refused (logged).
  virtual void addChild(Node* child);
  virtual void addChild(Node* child, int zOrder);
  virtual void addChild(Node* child, int zOrder, int tag);
  virtual void removeChild(Node* child, bool cleanup = true);
  virtual void removeChildByTag(int tag, bool cleanup = true);
  virtual void removeAllChildrenWithCleanup(bool cleanup);
  void removeAllChildren() { removeAllChildrenWithCleanup(true); }
  virtual void removeFromParentAndCleanup(bool cleanup);
  void removeFromParent() { removeFromParentAndCleanup(true); }
  Node* getChildByTag(int tag) const;
  const std::vector<Node*>& getChildren() const { return m_vecChildren; }
  unsigned int getChildrenCount() const { return static_cast<unsigned int>(m_vecChildren.size()); }
  Node* getParent() const { return m_pParent; }
  void setParent(Node* parent) { m_pParent = parent; }
  // New z order; the child moves behind its siblings of that z order in arrival.
  virtual void reorderChild(Node* child, int zOrder);
  // Sorts by z order, then order of arrival (done lazily before visits).
  virtual void sortAllChildren();

  // Properties.
  virtual void setPosition(const Point& pos);
  virtual void setPosition(float x, float y) { setPosition(Point(x, y)); }
  const Point& getPosition() const { return m_ptPosition; }
  void getPosition(float* x, float* y) const { *x = m_ptPosition.x; *y = m_ptPosition.y; }
  float getPositionX() const { return m_ptPosition.x; }
  float getPositionY() const { return m_ptPosition.y; }
  void setPositionX(float x) { setPosition(Point(x, m_ptPosition.y)); }
  void setPositionY(float y) { setPosition(Point(m_ptPosition.x, y)); }
  virtual void setAnchorPoint(const Point& anchor);  // normalised: (0,0) bottom-left, (1,1) top-right
  const Point& getAnchorPoint() const { return m_ptAnchorPoint; }
  const Point& getAnchorPointInPoints() const { return m_ptAnchorPointInPoints; }
  virtual void setContentSize(const Size& size);
  const Size& getContentSize() const { return m_kContentSize; }
  virtual void setRotation(float degrees);
  float getRotation() const { return m_fRotationX; }  // the x rotation when they differ
  virtual void setRotationX(float degrees);
  float getRotationX() const { return m_fRotationX; }
  virtual void setRotationY(float degrees);
  float getRotationY() const { return m_fRotationY; }
  virtual void setScale(float scale);
  virtual void setScale(float sx, float sy);
  float getScale() const { return m_fScaleX; }  // the x scale when they differ
  virtual void setScaleX(float sx);
  float getScaleX() const { return m_fScaleX; }
  virtual void setScaleY(float sy);
  float getScaleY() const { return m_fScaleY; }
  virtual void setSkewX(float degrees);
  float getSkewX() const { return m_fSkewX; }
  virtual void setSkewY(float degrees);
  float getSkewY() const { return m_fSkewY; }
  virtual void setVisible(bool visible) { m_bVisible = visible; }
  bool isVisible() const { return m_bVisible; }
  virtual void setZOrder(int z);  // re-sorts within the parent
  int getZOrder() const { return m_nZOrder; }
  void setVertexZ(float z) { m_fVertexZ = z; }
  float getVertexZ() const { return m_fVertexZ; }
  void setTag(int tag) { m_nTag = tag; }
  int getTag() const { return m_nTag; }
  void setUserData(void* data) { m_pUserData = data; }
  void* getUserData() const { return m_pUserData; }
  void setUserObject(Object* obj);  // retained
  Object* getUserObject() const { return m_pUserObject; }
  bool isRunning() const { return m_bRunning; }
  virtual void ignoreAnchorPointForPosition(bool ignore);
  bool isIgnoreAnchorPointForPosition() const { return m_bIgnoreAnchorPointForPosition; }
  int getOrderOfArrival() const { return m_nOrderOfArrival; }
  void setOrderOfArrival(int order) { m_nOrderOfArrival = order; }

  // Transforms.
  virtual AffineTransform nodeToParentTransform();
  virtual AffineTransform parentToNodeTransform();
  virtual AffineTransform nodeToWorldTransform();
  virtual AffineTransform worldToNodeTransform();
  void setAdditionalTransform(const AffineTransform& t);
  void clearAdditionalTransform();
  Point convertToNodeSpace(const Point& worldPoint);
  Point convertToWorldSpace(const Point& nodePoint);
  // Relative to the anchor point instead of the bottom-left corner.
  Point convertToNodeSpaceAR(const Point& worldPoint);
  Point convertToWorldSpaceAR(const Point& nodePoint);
  Point convertTouchToNodeSpace(Touch* touch);
  Point convertTouchToNodeSpaceAR(Touch* touch);
  // The content rectangle in the parent's space.
  Rect boundingBox();
  Rect getBoundingBox() { return boundingBox(); }

  // Lifecycle. onEnter marks the node running and resumes its callbacks and actions, then
  // enters the children; onExit exits the children first, then pauses and clears running.
  virtual void onEnter();
  virtual void onEnterTransitionDidFinish();
  virtual void onExitTransitionDidStart();
  virtual void onExit();
  // Stops actions and scheduled callbacks of this node and its children.
  virtual void cleanup();

  // Scheduling; callbacks of a node that is not running wait until it enters.
  void update(float dt) override {}
  void scheduleUpdate() { scheduleUpdateWithPriority(0); }
  void scheduleUpdateWithPriority(int priority);
  void unscheduleUpdate();
  bool isUpdateScheduled() const;
  // Interval 0: every frame. The callback receives the time since its last call.
  void schedule(std::function<void(float)> callback, const std::string& key, float interval = 0);
  void scheduleOnce(std::function<void(float)> callback, const std::string& key, float delay);
  void unschedule(const std::string& key);
  bool isScheduled(const std::string& key) const;
  void unscheduleAllSelectors();
  void pauseSchedulerAndActions();
  void resumeSchedulerAndActions();

  // Actions.
  Action* runAction(Action* action);
  void stopAllActions();
  void stopAction(Action* action);
  void stopActionByTag(int tag);
  Action* getActionByTag(int tag);
  unsigned int numberOfRunningActions();

  // Drawing.
  virtual void draw() {}
  // When visible: push the model-view matrix, apply the node's transform, draw the children
  // of negative z, then this node, then the rest; pop.
  virtual void visit();
  void transform();  // multiplies the current model-view matrix by nodeToParentTransform
  virtual void setShaderProgram(GLProgram* program);  // retained while the node draws with it
  GLProgram* getShaderProgram() const { return m_pShaderProgram; }
  // Set whenever the node's transform changes (and, for sprites, their quad); a sprite batch
  // clears it once it has written the sprite's quad, and rewrites only the quads of sprites
  // that have it set (or whose ancestor within the batch has).
  bool isBatchDirty() const { return m_bBatchDirty; }
  void setBatchDirty(bool dirty) { m_bBatchDirty = dirty; }

 protected:
  // The transform from the node's properties; applySkew false leaves the skew matrix out,
  // applyAnchor false the anchor adjustment.
  AffineTransform buildTransform(bool applySkew, bool applyAnchor) const;
  void setTransformDirty();
  void insertChild(Node* child, int z);
  void detachChild(Node* child, bool doCleanup);

  Point m_ptPosition;
  Point m_ptAnchorPoint;
  Point m_ptAnchorPointInPoints;
  Size m_kContentSize;
  float m_fRotationX = 0, m_fRotationY = 0;
  float m_fScaleX = 1, m_fScaleY = 1;
  float m_fSkewX = 0, m_fSkewY = 0;
  float m_fVertexZ = 0;
  bool m_bVisible = true;
  bool m_bIgnoreAnchorPointForPosition = false;
  bool m_bRunning = false;
  bool m_bReorderChildDirty = false;
  bool m_bTransformDirty = true;
  bool m_bInverseDirty = true;
  bool m_bAdditionalTransformDirty = false;
  bool m_bBatchDirty = true;
  int m_nZOrder = 0;
  int m_nTag = kNodeTagInvalid;
  int m_nOrderOfArrival = 0;
  AffineTransform m_sTransform;
  AffineTransform m_sInverse;
  AffineTransform m_sAdditionalTransform;
  Node* m_pParent = nullptr;
  std::vector<Node*> m_vecChildren;
  void* m_pUserData = nullptr;
  Object* m_pUserObject = nullptr;
  GLProgram* m_pShaderProgram = nullptr;
};

// Colour and opacity with optional cascading to children, shared by every node family that
// carries them. The displayed values are the own ones multiplied by the parent's displayed
// values when the parent cascades.
class ColorOpacity {
 public:
  virtual ~ColorOpacity() = default;
  virtual void setColor(const Color3B& color);
  virtual const Color3B& getColor() const { return m_tRealColor; }
  virtual const Color3B& getDisplayedColor() const { return m_tDisplayedColor; }
  virtual void setOpacity(uint8_t opacity);
  virtual uint8_t getOpacity() const { return m_cRealOpacity; }
  virtual uint8_t getDisplayedOpacity() const { return m_cDisplayedOpacity; }
  virtual void updateDisplayedOpacity(uint8_t parentOpacity);
  virtual void updateDisplayedColor(const Color3B& parentColor);
  virtual bool isCascadeOpacityEnabled() const { return m_bCascadeOpacity; }
  // Turning cascading on or off updates what the children display at once; children added
  // later take on the parent's displayed values when they arrive and drop them when they leave.
  virtual void setCascadeOpacityEnabled(bool enabled);
  virtual bool isCascadeColorEnabled() const { return m_bCascadeColor; }
  virtual void setCascadeColorEnabled(bool enabled);
  virtual void setOpacityModifyRGB(bool modify) { m_bOpacityModifyRGB = modify; }
  virtual bool isOpacityModifyRGB() const { return m_bOpacityModifyRGB; }

 protected:
  virtual Node* colorNode() = 0;  // the node carrying these values

  uint8_t m_cRealOpacity = 255;
  uint8_t m_cDisplayedOpacity = 255;
  Color3B m_tRealColor = Color3B(255, 255, 255);
  Color3B m_tDisplayedColor = Color3B(255, 255, 255);
  bool m_bCascadeOpacity = false;
  bool m_bCascadeColor = false;
  bool m_bOpacityModifyRGB = false;
};

class NodeRGBA : public Node, public ColorOpacity {
 public:
  static NodeRGBA* create();

 protected:
  Node* colorNode() override { return this; }
};

class Layer : public Node, public TargetedTouchDelegate, public KeypadDelegate {
 public:
  Layer();
  ~Layer() override;
  static Layer* create();
  bool init() override;  // content size = the director's window size

  // While running and enabled, the layer is a targeted touch delegate of the director's
  // touch dispatcher with getTouchPriority() and isSwallowsTouches().
  virtual void setTouchEnabled(bool enabled);
  bool isTouchEnabled() const { return m_bTouchEnabled; }
  virtual void setTouchPriority(int priority);
  int getTouchPriority() const { return m_nTouchPriority; }
  virtual void setSwallowsTouches(bool swallows);
  bool isSwallowsTouches() const { return m_bSwallowsTouches; }
  virtual void registerWithTouchDispatcher();
  virtual void setKeypadEnabled(bool enabled);
  bool isKeypadEnabled() const { return m_bKeypadEnabled; }

  void onEnter() override;
  void onExit() override;

  // Script handlers (handler references, owned by the layer; 0 removes). The touch handler
  // is called with (phase, x, y): phase "began", "moved", "ended" or "cancelled", the
  // position in design points (y up); a true or non-zero result at "began" claims the touch.
  // The keypad handler is called with "backClicked" or "menuClicked".
  void registerScriptTouchHandler(int handler);
  void unregisterScriptTouchHandler() { registerScriptTouchHandler(0); }
  int getScriptTouchHandler() const { return m_nScriptTouchHandler; }
  void registerScriptKeypadHandler(int handler);
  void unregisterScriptKeypadHandler() { registerScriptKeypadHandler(0); }
  int getScriptKeypadHandler() const { return m_nScriptKeypadHandler; }

  bool touchBegan(Touch* touch) override;
  void touchMoved(Touch* touch) override;
  void touchEnded(Touch* touch) override;
  void touchCancelled(Touch* touch) override;
  void keyBackClicked() override;
  void keyMenuClicked() override;

 private:
  void unregisterTouch();
  int callScriptTouch(const char* phase, Touch* touch);
  void callScriptKeypad(const char* event);
  int m_nScriptTouchHandler = 0;
  int m_nScriptKeypadHandler = 0;
  bool m_bTouchEnabled = false;
  bool m_bTouchRegistered = false;
  bool m_bKeypadEnabled = false;
  bool m_bKeypadRegistered = false;
  bool m_bSwallowsTouches = true;
  int m_nTouchPriority = 0;
};

class Scene : public Node {
 public:
  Scene();
  static Scene* create();
  bool init() override;  // content size = the director's window size
};

class LayerColor : public Layer, public ColorOpacity {
 public:
  static LayerColor* create();
  static LayerColor* create(const Color4B& color);
  static LayerColor* create(const Color4B& color, float width, float height);
  bool init() override;
  virtual bool initWithColor(const Color4B& color);
  virtual bool initWithColor(const Color4B& color, float width, float height);

  void setColor(const Color3B& color) override;
  void setOpacity(uint8_t opacity) override;
  void setContentSize(const Size& size) override;
  void changeWidth(float w) { setContentSize(Size(w, m_kContentSize.height)); }
  void changeHeight(float h) { setContentSize(Size(m_kContentSize.width, h)); }
  void changeWidthAndHeight(float w, float h) { setContentSize(Size(w, h)); }

  // Blending used when drawing (GL enums; defaults: source alpha, one minus source alpha).
  void setBlendFunc(unsigned int src, unsigned int dst) { m_uBlendSrc = src; m_uBlendDst = dst; }
  unsigned int getBlendSrc() const { return m_uBlendSrc; }
  unsigned int getBlendDst() const { return m_uBlendDst; }

  // Corner positions (x, y pairs: bottom-left, bottom-right, top-left, top-right) and colours
  // (r, g, b, a in 0..1 from the displayed colour and opacity) as drawn.
  const float* getSquareVertices() const { return m_fSquareVertices; }
  const float* getSquareColors() const { return m_fSquareColors; }

  void draw() override;

 protected:
  Node* colorNode() override { return this; }
  virtual void updateColor();
  void updateDisplayedOpacity(uint8_t parentOpacity) override;
  void updateDisplayedColor(const Color3B& parentColor) override;

  float m_fSquareVertices[8] = {};
  float m_fSquareColors[16] = {};
  unsigned int m_uBlendSrc = 0x0302;  // GL_SRC_ALPHA
  unsigned int m_uBlendDst = 0x0303;  // GL_ONE_MINUS_SRC_ALPHA
};

}  // namespace engine
