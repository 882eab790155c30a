#pragma once
// The scene the game runs in: leaving the stage shuts the audio engine down first.
#include "engine/Scene.h"

class TLRunningScene : public engine::Scene {
 public:
  static TLRunningScene* create();
  void onExit() override;
};
