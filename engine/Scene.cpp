/*
 * Builds scenes that fill the window: init() takes the director's window size, and create()
 * returns an autoreleased scene, or null when init() fails.
 */
#include "engine/Director.h"
#include "engine/Node.h"

namespace engine {

Scene::Scene() {
  m_ptAnchorPoint = Point(0.5f, 0.5f);
  m_bIgnoreAnchorPointForPosition = true;
}

Scene* Scene::create() {
  Scene* scene = new Scene();
  if (scene->init()) {
    scene->autorelease();
    return scene;
  }
  delete scene;
  return nullptr;
}

bool Scene::init() {
  setContentSize(Director::getInstance()->getWinSize());
  return true;
}

}  // namespace engine
