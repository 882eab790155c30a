/*
 * Builds an autoreleased scene, null if init fails, and ends audio before the base scene's exit
 * runs.
 */
#include "UI/TLRunningScene.h"

#include "engine/audio/AudioEngine.h"

TLRunningScene* TLRunningScene::create() {
  TLRunningScene* scene = new TLRunningScene();
  if (!scene->init()) {
    delete scene;
    return nullptr;
  }
  scene->autorelease();
  return scene;
}

void TLRunningScene::onExit() {
  engine::AudioEngine::end();
  engine::Scene::onExit();
}
