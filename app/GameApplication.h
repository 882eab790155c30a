#pragma once
// The one application object: prepares the asset manager and the interpreter with its
// modules, fixes the design resolution once launching has finished, runs the launch and main
// scripts, and relays background and foreground to the scripts.
extern "C" {
#include <lua.h>
}
#include <string>

#include "engine/Application.h"

class GameApplication : public engine::Application {
 public:
  // L: an interpreter state to adopt, or nullptr for a new one (the launch always passes none).
  explicit GameApplication(lua_State* L = nullptr);
  ~GameApplication() override;

  bool applicationDidFinishLaunching() override;
  void applicationDidEnterBackground() override;
  void applicationWillEnterForeground() override;

  const std::string& getMainScript() const { return m_strMainScript; }

  // The design resolution: 640 x 960 stretched by k >= 1 so that the no-border policy keeps a
  // 640 x 960 region always visible. sx, sy, k as logged.
  static constexpr float kDesignWidth = 640.0f;
  static constexpr float kDesignHeight = 960.0f;
  struct DesignFit {
    float sx, sy, k;
  };
  static DesignFit fitDesign(float frameWidth, float frameHeight);

 private:
  std::string m_strMainScript;
};
