/*
 * Implements the scene tree: parents retain their children, pass lifecycle calls down to them and
 * draw them in z order. Setters only mark the cached transform dirty, and it is rebuilt when next
 * asked for; visit multiplies it onto the matrix stack, so children draw in their parent's space.
 * Timers and actions live in the director's scheduler and action manager, which onEnter resumes
 * and onExit pauses for the node. Colour and opacity follow a second path, in which each cascading
 * parent scales what its children display.
 */
#include "engine/Node.h"

#include <algorithm>
#include <cmath>

#include "engine/Action.h"
#include "engine/ActionManager.h"
#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/MatrixStack.h"
#include "engine/Scheduler.h"
#include "engine/Touch.h"
#include "engine/gl/GLProgram.h"

namespace engine {

namespace {
// Shared by all nodes and only counting up, so a later arrival has the larger number; it breaks
// ties between siblings of equal z.
int g_globalOrderOfArrival = 1;
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;

Scheduler* scheduler() { return Director::getInstance()->getScheduler(); }
ActionManager* actionManager() { return Director::getInstance()->getActionManager(); }

// A snapshot of children, each retained, so that callbacks may change the child list.
class ChildSnapshot {
 public:
  // Copying the vector keeps the loop valid when the child list changes; retaining keeps a child
  // alive when a callback removes it. Such a child is still in the snapshot, so users of it
  // compare m_pParent before each call.
  explicit ChildSnapshot(const std::vector<Node*>& children) : m_vec(children) {
    for (Node* n : m_vec) n->retain();
  }
  ~ChildSnapshot() {
    for (Node* n : m_vec) n->release();
  }
  const std::vector<Node*>& nodes() const { return m_vec; }

 private:
  std::vector<Node*> m_vec;
};
}  // namespace

Node::Node()
    : m_sTransform(AffineTransformIdentity),
      m_sInverse(AffineTransformIdentity),
      m_sAdditionalTransform(AffineTransformIdentity) {}

Node::~Node() {
  Director* director = Director::getInstance();
  // Both managers are told to forget this node before its memory goes, so that neither calls back
  // into it.
  director->getScheduler()->unscheduleAllForTarget(this);
  director->getActionManager()->removeAllActionsFromTarget(this);
  for (Node* child : m_vecChildren) {
    // A child retained elsewhere outlives this node and must not keep a pointer to it. No exit
    // callbacks run here.
    child->m_pParent = nullptr;
    child->release();
  }
  m_vecChildren.clear();
  safeRelease(m_pUserObject);
  safeRelease(m_pShaderProgram);
}

Node* Node::create() {
  Node* node = new Node();
  if (node->init()) {
    node->autorelease();
    return node;
  }
  delete node;
  return nullptr;
}

void Node::setUserObject(Object* obj) {
  if (obj == m_pUserObject) return;
  // The new object is retained before the old one is released, because that release could
  // otherwise drop the last reference to the new one.
  safeRetain(obj);
  safeRelease(m_pUserObject);
  m_pUserObject = obj;
}

// ---- children ----

void Node::addChild(Node* child) { addChild(child, child ? child->m_nZOrder : 0, child ? child->m_nTag : kNodeTagInvalid); }

void Node::addChild(Node* child, int zOrder) { addChild(child, zOrder, child ? child->m_nTag : kNodeTagInvalid); }

void Node::addChild(Node* child, int zOrder, int tag) {
  if (!child) {
    log("Node::addChild: child is null");
    return;
  }
  // A node has one parent at a time; to move it, remove it from the old parent first.
  if (child->m_pParent) {
    log("Node::addChild: child already has a parent");
    return;
  }
  // Walks from this node up to the root. A cycle would make loops over m_pParent, such as the one
  // in nodeToWorldTransform, run forever.
  for (Node* p = this; p; p = p->m_pParent) {
    if (p == child) {
      log("Node::addChild: a node cannot be its own descendant");
      return;
    }
  }
  insertChild(child, zOrder);
  child->m_nTag = tag;
  child->m_pParent = this;
  child->m_nOrderOfArrival = g_globalOrderOfArrival++;
  // A child arriving under a cascading parent takes on what the parent displays now.
  if (ColorOpacity* self = dynamic_cast<ColorOpacity*>(this)) {
    if (ColorOpacity* c = dynamic_cast<ColorOpacity*>(child)) {
      if (self->isCascadeColorEnabled()) c->updateDisplayedColor(self->getDisplayedColor());
      if (self->isCascadeOpacityEnabled()) c->updateDisplayedOpacity(self->getDisplayedOpacity());
    }
  }
  // Comes last, so the child's callbacks find parent, tag and order in place. Under a parent that
  // is not running, the child enters later with the parent's onEnter.
  if (m_bRunning) {
    child->onEnter();
    child->onEnterTransitionDidFinish();
  }
}

void Node::insertChild(Node* child, int z) {
  // The child goes to the end of the list whatever its z; the flag makes the next sortAllChildren
  // put it in its place.
  m_bReorderChildDirty = true;
  child->retain();
  m_vecChildren.push_back(child);
  child->m_nZOrder = z;
}

void Node::detachChild(Node* child, bool doCleanup) {
  child->retain();  // keep it alive through its exit callbacks
  // The exit callbacks and cleanup run while the child is still linked, so they can still reach
  // the parent.
  if (m_bRunning) {
    child->onExitTransitionDidStart();
    child->onExit();
  }
  if (doCleanup) child->cleanup();
  // Looked up only now, since a callback may have removed the child already. In that case the
  // nested call has given back the list's reference, and only the temporary one is left to
  // release.
  auto it = std::find(m_vecChildren.begin(), m_vecChildren.end(), child);
  if (it != m_vecChildren.end()) {
    m_vecChildren.erase(it);
    child->m_pParent = nullptr;
    // Leaving a cascading parent, the child shows its own colour and opacity again.
    if (ColorOpacity* self = dynamic_cast<ColorOpacity*>(this)) {
      if (ColorOpacity* c = dynamic_cast<ColorOpacity*>(child)) {
        // White and 255 are the neutral factors: multiplying by 255 and dividing by 255 leaves the
        // child's own value.
        if (self->isCascadeColorEnabled()) c->updateDisplayedColor(Color3B(255, 255, 255));
        if (self->isCascadeOpacityEnabled()) c->updateDisplayedOpacity(255);
      }
    }
    // Gives back the reference taken in insertChild; the release below ends the temporary one.
    child->release();
  }
  child->release();
}

void Node::removeChild(Node* child, bool cleanup) {
  if (!child || child->m_pParent != this) return;
  detachChild(child, cleanup);
}

void Node::removeChildByTag(int tag, bool cleanup) {
  if (tag == kNodeTagInvalid) {
    log("Node::removeChildByTag: invalid tag");
    return;
  }
  Node* child = getChildByTag(tag);
  if (!child) {
    log("Node::removeChildByTag: child not found");
    return;
  }
  removeChild(child, cleanup);
}

void Node::removeAllChildrenWithCleanup(bool cleanup) {
  // One at a time from the front, so callbacks always see a consistent child list.
  while (!m_vecChildren.empty()) detachChild(m_vecChildren.front(), cleanup);
}

void Node::removeFromParentAndCleanup(bool cleanup) {
  if (m_pParent) m_pParent->removeChild(this, cleanup);
}

Node* Node::getChildByTag(int tag) const {
  if (tag == kNodeTagInvalid) return nullptr;
  // Tags need not be unique; the first match in the current list order is returned.
  for (Node* child : m_vecChildren)
    if (child->m_nTag == tag) return child;
  return nullptr;
}

void Node::reorderChild(Node* child, int zOrder) {
  if (!child || child->m_pParent != this) return;
  m_bReorderChildDirty = true;
  // A fresh arrival number moves the child behind siblings of the same z, even when its z does not
  // change.
  child->m_nOrderOfArrival = g_globalOrderOfArrival++;
  child->m_nZOrder = zOrder;
}

void Node::sortAllChildren() {
  if (!m_bReorderChildDirty) return;
  // Lower z first, then earlier arrival. Children with (z, arrival) of (0, 5), (0, 3) and (-1, 9)
  // end up as (-1, 9), (0, 3), (0, 5).
  std::stable_sort(m_vecChildren.begin(), m_vecChildren.end(), [](const Node* a, const Node* b) {
    if (a->m_nZOrder != b->m_nZOrder) return a->m_nZOrder < b->m_nZOrder;
    return a->m_nOrderOfArrival < b->m_nOrderOfArrival;
  });
  m_bReorderChildDirty = false;
}

void Node::setZOrder(int z) {
  // With a parent the change must go through reorderChild, which marks the list for sorting.
  // Without one the value is just kept, and addChild(child) uses it later.
  if (m_pParent)
    m_pParent->reorderChild(this, z);
  else
    m_nZOrder = z;
}

// ---- properties ----

void Node::setTransformDirty() { m_bTransformDirty = m_bInverseDirty = m_bBatchDirty = true; }

void Node::setPosition(const Point& pos) {
  m_ptPosition = pos;
  setTransformDirty();
}

void Node::setAnchorPoint(const Point& anchor) {
  m_ptAnchorPoint = anchor;
  // The anchor in points depends on both the anchor and the size, so setContentSize recomputes it
  // too. A 200 by 100 node with anchor (0.5, 0.5) has it at (100, 50).
  m_ptAnchorPointInPoints = Point(m_kContentSize.width * anchor.x, m_kContentSize.height * anchor.y);
  setTransformDirty();
}

void Node::setContentSize(const Size& size) {
  m_kContentSize = size;
  m_ptAnchorPointInPoints = Point(size.width * m_ptAnchorPoint.x, size.height * m_ptAnchorPoint.y);
  setTransformDirty();
}

void Node::setRotation(float degrees) {
  m_fRotationX = m_fRotationY = degrees;
  setTransformDirty();
}

void Node::setRotationX(float degrees) {
  m_fRotationX = degrees;
  setTransformDirty();
}

void Node::setRotationY(float degrees) {
  m_fRotationY = degrees;
  setTransformDirty();
}

void Node::setScale(float scale) { setScale(scale, scale); }

void Node::setScale(float sx, float sy) {
  m_fScaleX = sx;
  m_fScaleY = sy;
  setTransformDirty();
}

void Node::setScaleX(float sx) {
  m_fScaleX = sx;
  setTransformDirty();
}

void Node::setScaleY(float sy) {
  m_fScaleY = sy;
  setTransformDirty();
}

void Node::setSkewX(float degrees) {
  m_fSkewX = degrees;
  setTransformDirty();
}

void Node::setSkewY(float degrees) {
  m_fSkewY = degrees;
  setTransformDirty();
}

void Node::ignoreAnchorPointForPosition(bool ignore) {
  if (ignore == m_bIgnoreAnchorPointForPosition) return;
  m_bIgnoreAnchorPointForPosition = ignore;
  setTransformDirty();
}

// ---- transforms ----

AffineTransform Node::buildTransform(bool applySkew, bool applyAnchor) const {
  // Linear part Q = R * S * K: the skew shears the unscaled content.
  float rx = -m_fRotationX * kDegToRad;  // clockwise
  float ry = -m_fRotationY * kDegToRad;
  // R: x axis to (cos rx, sin rx), y axis to (-sin ry, cos ry).
  float r00 = std::cos(rx), r10 = std::sin(rx);
  // The two rotations turn one axis each; equal values give a plain rotation. At 90 degrees the x
  // axis goes to (0, -1) and the y axis to (1, 0), which is clockwise with y up.
  float r01 = -std::sin(ry), r11 = std::cos(ry);
  float kx = 0, ky = 0;
  if (applySkew) {
    // The tangent is the sideways shift per unit of height: a skew of 45 degrees moves a point at
    // y = 10 by 10 along x.
    kx = std::tan(m_fSkewX * kDegToRad);
    ky = std::tan(m_fSkewY * kDegToRad);
  }
  // S * K = [sx, sx*kx; sy*ky, sy]
  float m00 = m_fScaleX, m01 = m_fScaleX * kx, m10 = m_fScaleY * ky, m11 = m_fScaleY;
  AffineTransform t;
  t.a = r00 * m00 + r01 * m10;
  t.b = r10 * m00 + r11 * m10;
  t.c = r00 * m01 + r01 * m11;
  t.d = r10 * m01 + r11 * m11;
  Point pos = m_ptPosition;
  const Point& ap = m_ptAnchorPointInPoints;
  // Adds in advance what the anchor step subtracts, so that without rotation, scale or skew the
  // lower-left corner lands on the position.
  if (m_bIgnoreAnchorPointForPosition) pos += ap;
  t.tx = pos.x;
  t.ty = pos.y;
  if (applyAnchor) {
    // Shifts the result so that the anchor point lands on pos. For an unrotated 200 by 100 node,
    // centre anchor, position (10, 20), the translation becomes (-90, -30), or (10, 20) when the
    // anchor is ignored.
    t.tx -= t.a * ap.x + t.c * ap.y;
    t.ty -= t.b * ap.x + t.d * ap.y;
  }
  return t;
}

AffineTransform Node::nodeToParentTransform() {
  if (m_bTransformDirty) {
    m_sTransform = buildTransform(true, true);
    // The additional transform acts after the node's own one, in the parent's space. Its flag
    // stays set until clearAdditionalTransform, so each rebuild applies it again.
    if (m_bAdditionalTransformDirty) m_sTransform = AffineTransformConcat(m_sTransform, m_sAdditionalTransform);
    m_bTransformDirty = false;
  }
  return m_sTransform;
}

AffineTransform Node::parentToNodeTransform() {
  // The inverse has its own flag because nodeToParentTransform clears only the transform's; a
  // rebuild there would otherwise leave an outdated inverse in use.
  if (m_bInverseDirty || m_bTransformDirty) {
    m_sInverse = AffineTransformInvert(nodeToParentTransform());
    m_bInverseDirty = false;
  }
  return m_sInverse;
}

AffineTransform Node::nodeToWorldTransform() {
  AffineTransform t = nodeToParentTransform();
  // Goes up to the root, nearest parent first. The result is not cached, because a change in a
  // parent does not mark its descendants dirty.
  for (Node* p = m_pParent; p; p = p->m_pParent) t = AffineTransformConcat(t, p->nodeToParentTransform());
  return t;
}

AffineTransform Node::worldToNodeTransform() { return AffineTransformInvert(nodeToWorldTransform()); }

void Node::setAdditionalTransform(const AffineTransform& t) {
  m_sAdditionalTransform = t;
  m_bAdditionalTransformDirty = true;
  setTransformDirty();
}

void Node::clearAdditionalTransform() {
  m_sAdditionalTransform = AffineTransformIdentity;
  m_bAdditionalTransformDirty = false;
  setTransformDirty();
}

Point Node::convertToNodeSpace(const Point& worldPoint) {
  return PointApplyAffineTransform(worldPoint, worldToNodeTransform());
}

Point Node::convertToWorldSpace(const Point& nodePoint) {
  return PointApplyAffineTransform(nodePoint, nodeToWorldTransform());
}

Point Node::convertToNodeSpaceAR(const Point& worldPoint) {
  // Measured from the anchor point instead of the lower-left corner: with the anchor at (100, 50),
  // node point (120, 50) becomes (20, 0).
  return convertToNodeSpace(worldPoint) - m_ptAnchorPointInPoints;
}

Point Node::convertToWorldSpaceAR(const Point& nodePoint) {
  return convertToWorldSpace(nodePoint + m_ptAnchorPointInPoints);
}

Point Node::convertTouchToNodeSpace(Touch* touch) {
  // A null touch gives (0, 0), which cannot be told from a real touch at that point.
  return touch ? convertToNodeSpace(touch->getLocation()) : Point();
}

Point Node::convertTouchToNodeSpaceAR(Touch* touch) {
  return touch ? convertToNodeSpaceAR(touch->getLocation()) : Point();
}

Rect Node::boundingBox() {
  // The result is in the parent's space; a rotated node gets the upright rectangle around its
  // corners.
  return RectApplyAffineTransform(Rect(0, 0, m_kContentSize.width, m_kContentSize.height),
                                  nodeToParentTransform());
}

// ---- lifecycle ----

void Node::onEnter() {
  // Set before the children are entered: a child added from one of their callbacks is then entered
  // by addChild, and as it is not in the snapshot it enters only once.
  m_bRunning = true;
  resumeSchedulerAndActions();
  ChildSnapshot snap(m_vecChildren);
  for (Node* child : snap.nodes())
    if (child->m_pParent == this) child->onEnter();
}

void Node::onEnterTransitionDidFinish() {
  ChildSnapshot snap(m_vecChildren);
  for (Node* child : snap.nodes())
    if (child->m_pParent == this) child->onEnterTransitionDidFinish();
}

void Node::onExitTransitionDidStart() {
  ChildSnapshot snap(m_vecChildren);
  for (Node* child : snap.nodes())
    if (child->m_pParent == this) child->onExitTransitionDidStart();
}

void Node::onExit() {
  {
    // The inner scope releases the snapshot before this node is paused. Children exit first, the
    // reverse of onEnter, while this node still counts as running.
    ChildSnapshot snap(m_vecChildren);
    for (Node* child : snap.nodes())
      if (child->m_pParent == this) child->onExit();
  }
  pauseSchedulerAndActions();
  m_bRunning = false;
}

void Node::cleanup() {
  // Takes this node and its whole subtree off the action manager and the scheduler for good,
  // unlike onExit, which only pauses them. The children stay attached.
  stopAllActions();
  unscheduleAllSelectors();
  ChildSnapshot snap(m_vecChildren);
  for (Node* child : snap.nodes())
    if (child->m_pParent == this) child->cleanup();
}

// ---- scheduling ----

void Node::scheduleUpdateWithPriority(int priority) {
  // The scheduler holds the node until cleanup (or unscheduleUpdate) takes it off.
  scheduler()->scheduleUpdateForTarget(this, priority, !m_bRunning);
}

void Node::unscheduleUpdate() { scheduler()->unscheduleUpdate(this); }

bool Node::isUpdateScheduled() const { return scheduler()->isUpdateScheduled(const_cast<Node*>(this)); }

void Node::schedule(std::function<void(float)> callback, const std::string& key, float interval) {
  // The last argument is true while the node is off stage; onEnter resumes the target later.
  scheduler()->schedule(this, key, std::move(callback), interval, !m_bRunning);
}

void Node::scheduleOnce(std::function<void(float)> callback, const std::string& key, float delay) {
  scheduler()->scheduleOnce(this, key, std::move(callback), delay, !m_bRunning);
}

void Node::unschedule(const std::string& key) { scheduler()->unschedule(this, key); }

bool Node::isScheduled(const std::string& key) const {
  return scheduler()->isScheduled(const_cast<Node*>(this), key);
}

void Node::unscheduleAllSelectors() { scheduler()->unscheduleAllForTarget(this); }

void Node::pauseSchedulerAndActions() {
  scheduler()->pauseTarget(this);
  actionManager()->pauseTarget(this);
}

void Node::resumeSchedulerAndActions() {
  // Resumes timers and actions together, for this node only; children resume through their own
  // onEnter.
  scheduler()->resumeTarget(this);
  actionManager()->resumeTarget(this);
}

// ---- actions ----

Action* Node::runAction(Action* action) {
  if (!action) return nullptr;
  // As with timers, an action started off stage is handed over with the not-running flag set and
  // waits for onEnter.
  actionManager()->addAction(action, this, !m_bRunning);
  return action;
}

void Node::stopAllActions() { actionManager()->removeAllActionsFromTarget(this); }

// Identified by the action alone, while stopActionByTag searches among the actions of this node.
void Node::stopAction(Action* action) { actionManager()->removeAction(action); }

void Node::stopActionByTag(int tag) { actionManager()->removeActionByTag(tag, this); }

Action* Node::getActionByTag(int tag) { return actionManager()->getActionByTag(tag, this); }

unsigned int Node::numberOfRunningActions() { return actionManager()->numberOfRunningActionsInTarget(this); }

// ---- drawing ----

void Node::setShaderProgram(GLProgram* program) {
  if (program == m_pShaderProgram) return;
  // Retained before the old program is released, for the same reason as in setUserObject.
  safeRetain(program);
  safeRelease(m_pShaderProgram);
  m_pShaderProgram = program;
}

void Node::transform() { MatrixStack::current()->multiply(nodeToParentTransform()); }

void Node::visit() {
  // Returning here hides the whole subtree, since children are visited only from below.
  if (!m_bVisible) return;
  MatrixStack* ms = MatrixStack::current();
  // Keeps the parent's matrix for the siblings; each return path below must pop it again.
  ms->pushModelView();
  transform();
  // A leaf needs neither sorting nor a snapshot.
  if (m_vecChildren.empty()) {
    draw();
    ms->popModelView();
    return;
  }
  // Must come before the snapshot, which copies the list order.
  sortAllChildren();
  ChildSnapshot snap(m_vecChildren);
  const std::vector<Node*>& children = snap.nodes();
  size_t i = 0;
  // Children with negative z are drawn before this node and so lie beneath it; those from 0
  // upwards come after it. With z values -1, 0 and 2 the order is -1, the node, 0, 2.
  for (; i < children.size() && children[i]->m_nZOrder < 0; ++i)
    if (children[i]->m_pParent == this) children[i]->visit();
  draw();
  for (; i < children.size(); ++i)
    if (children[i]->m_pParent == this) children[i]->visit();
  ms->popModelView();
}

// ---- colour and opacity ----

void ColorOpacity::setColor(const Color3B& color) {
  m_tRealColor = m_tDisplayedColor = color;
  // White stands for no tinting; it is kept when there is no parent with colour support or the
  // parent does not cascade.
  Color3B parentColor(255, 255, 255);
  Node* self = colorNode();
  if (ColorOpacity* parent = dynamic_cast<ColorOpacity*>(self->getParent())) {
    if (parent->isCascadeColorEnabled()) parentColor = parent->getDisplayedColor();
  }
  updateDisplayedColor(parentColor);
}

void ColorOpacity::setOpacity(uint8_t opacity) {
  m_cRealOpacity = m_cDisplayedOpacity = opacity;
  uint8_t parentOpacity = 255;
  Node* self = colorNode();
  if (ColorOpacity* parent = dynamic_cast<ColorOpacity*>(self->getParent())) {
    // The parent's displayed value is used rather than its real one, as it already includes the
    // ancestors above it.
    if (parent->isCascadeOpacityEnabled()) parentOpacity = parent->getDisplayedOpacity();
  }
  updateDisplayedOpacity(parentOpacity);
}

void ColorOpacity::updateDisplayedOpacity(uint8_t parentOpacity) {
  // The product is computed as int, so it cannot overflow 8 bits, and the division rounds down:
  // 128 under a parent at 128 gives 16384 / 255 = 64. The real opacity stays untouched, so
  // repeated updates do not add up.
  m_cDisplayedOpacity = static_cast<uint8_t>(m_cRealOpacity * parentOpacity / 255);
  if (!m_bCascadeOpacity) return;
  for (Node* child : colorNode()->getChildren())
    if (ColorOpacity* c = dynamic_cast<ColorOpacity*>(child)) c->updateDisplayedOpacity(m_cDisplayedOpacity);
}

void ColorOpacity::updateDisplayedColor(const Color3B& parentColor) {
  // Each channel is scaled on its own: 200 under a parent channel of 128 gives 25600 / 255 = 100.
  m_tDisplayedColor.r = static_cast<uint8_t>(m_tRealColor.r * parentColor.r / 255);
  m_tDisplayedColor.g = static_cast<uint8_t>(m_tRealColor.g * parentColor.g / 255);
  m_tDisplayedColor.b = static_cast<uint8_t>(m_tRealColor.b * parentColor.b / 255);
  if (!m_bCascadeColor) return;
  // Passes on the displayed colour just computed, so the tint builds up level by level.
  for (Node* child : colorNode()->getChildren())
    if (ColorOpacity* c = dynamic_cast<ColorOpacity*>(child)) c->updateDisplayedColor(m_tDisplayedColor);
}

void ColorOpacity::setCascadeOpacityEnabled(bool enabled) {
  if (enabled == m_bCascadeOpacity) return;
  m_bCascadeOpacity = enabled;
  // Switching the cascade off sends the neutral 255 once, which brings the children back to their
  // own opacity; later changes here no longer reach them.
  const uint8_t shown = enabled ? m_cDisplayedOpacity : 255;
  for (Node* child : colorNode()->getChildren())
    if (ColorOpacity* c = dynamic_cast<ColorOpacity*>(child)) c->updateDisplayedOpacity(shown);
}

void ColorOpacity::setCascadeColorEnabled(bool enabled) {
  if (enabled == m_bCascadeColor) return;
  m_bCascadeColor = enabled;
  // Works as for opacity, with white as the neutral value.
  const Color3B shown = enabled ? m_tDisplayedColor : Color3B(255, 255, 255);
  for (Node* child : colorNode()->getChildren())
    if (ColorOpacity* c = dynamic_cast<ColorOpacity*>(child)) c->updateDisplayedColor(shown);
}

NodeRGBA* NodeRGBA::create() {
  NodeRGBA* node = new NodeRGBA();
  if (node->init()) {
    // Autoreleased only after init has succeeded; a node that failed is deleted directly and null
    // is returned.
    node->autorelease();
    return node;
  }
  delete node;
  return nullptr;
}

}  // namespace engine
