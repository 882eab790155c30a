#pragma once
// Booting an application package in the player.
#include <string>

namespace host {

struct PlayerOptions {
  bool headless = false;
  std::string packageDir;
  std::string writableDir;
  int width = 640;
  int height = 960;
  long frames = -1;      // headless: frames to run (-1: from seconds, else 60)
  double seconds = -1;
  double dt = 1.0 / 60;
  std::string inputFile;
  std::string luaPrefix;
  bool jvm = false;
  // With jvm: the desktop account platform's answer to a login (--login USER:SESSION; the
  // two strings are secrets, never logged), and its account-SDK type (--sdk-type, -1: unset).
  bool hasLogin = false;
  std::string loginFirst;
  std::string loginSecond;
  int sdkType = -1;
};

// ---------------------------------------------------------------------------------------
// PACKAGE BOOT: called from the host's native initialisation once the view exists and the
// file utilities point at the package and the writable directory. Start the application
// there (launch sequence, scripts) and return true; return false when this build has no
// package boot, and the player shows its built-in scene instead. "builtin" as the package
// directory always shows the built-in scene.
// ---------------------------------------------------------------------------------------
bool bootPackage(const PlayerOptions& options);

}  // namespace host
