/*
 * Owns the drag's visual node through one reference, and on destruction empties and detaches that
 * node before giving the reference up.
 */
#include "UI/TLDropDragHelper.h"

TLDropDragHelper::TLDropDragHelper() : m_pShowNode(new engine::Node()) {}

TLDropDragHelper::~TLDropDragHelper() {
  m_pShowNode->removeAllChildrenWithCleanup(true);
  m_pShowNode->removeFromParentAndCleanup(true);
  m_pShowNode->release();
}

void TLDropDragHelper::AppendShow(engine::Node* node) {
  if (node) m_pShowNode->addChild(node);
}

void TLDropDragHelper::Reset() {
  m_bDropDraging = false;
  m_pSourceWindow = nullptr;
}
