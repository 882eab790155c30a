#include "anim/loader/ClipNode.h"

#include <GLES2/gl2.h>

#include <algorithm>

#include "engine/Director.h"
#include "engine/GLView.h"

ClipNode* ClipNode::clipNode() {
  auto* node = new ClipNode();
  node->autorelease();
  return node;
}

ClipNode* ClipNode::clipNode(const engine::Rect& rect) {
  ClipNode* node = clipNode();
  node->setClipRegion(rect);
  return node;
}

void ClipNode::setPosition(const engine::Point& pos) { engine::Node::setPosition(pos); }

void ClipNode::setClipRegion(const engine::Rect& rect) {
  m_rcClipRegion = rect;
  m_bClip = true;
}

void ClipNode::removeClipRegion() {
  m_rcClipRegion = engine::Rect();
  m_bClip = false;
}

void ClipNode::visit() {
  if (!m_bVisible) return;  // and no GL state touched
  engine::GLView* view = engine::Director::getInstance()->getOpenGLView();
  const bool clip = m_bClip && view && view->isOpenGLReady();
  const bool wasEnabled = clip && glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
  GLint saved[4] = {0, 0, 0, 0};
  if (clip) {
    // The box is saved either way, so the subtree leaves no trace of the clip behind.
    glGetIntegerv(GL_SCISSOR_BOX, saved);
    if (!wasEnabled) glEnable(GL_SCISSOR_TEST);
    // Node transforms are in points whatever the content scale factor, and so is the view's
    // scissor operation: the region goes to world points directly.
    const engine::Rect world = engine::RectApplyAffineTransform(m_rcClipRegion, nodeToWorldTransform());
    view->setScissorInPoints(world.origin.x, world.origin.y, world.size.width, world.size.height);
    if (wasEnabled) {
      GLint box[4] = {0, 0, 0, 0};
      glGetIntegerv(GL_SCISSOR_BOX, box);
      const GLint left = std::max(box[0], saved[0]);
      const GLint bottom = std::max(box[1], saved[1]);
      const GLint right = std::min(box[0] + box[2], saved[0] + saved[2]);
      const GLint top = std::min(box[1] + box[3], saved[1] + saved[3]);
      glScissor(left, bottom, std::max(0, right - left), std::max(0, top - bottom));
    }
  }
  engine::Node::visit();
  if (clip) {
    if (!wasEnabled) glDisable(GL_SCISSOR_TEST);
    glScissor(saved[0], saved[1], saved[2], saved[3]);
  }
}

MCFrame::MCFrame() { setNodeType(7); }

MCFrame* MCFrame::createWithBox(const engine::Rect& rect) {
  auto* frame = new MCFrame();
  if (!frame->initWithBox(rect)) {
    frame->release();
    return nullptr;
  }
  frame->autorelease();
  return frame;
}

bool MCFrame::initWithBox(const engine::Rect& rect) {
  mcBoundingBox = rect;
  setContentSize(rect.size);
  return true;
}
