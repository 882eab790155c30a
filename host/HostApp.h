#pragma once
// C++ side of the host entry points: what runs at initialisation, background and foreground.
#include <functional>
#include <string>

namespace host {

struct HostHooks {
  // Boots the application; false when there is nothing to boot (the built-in scene runs).
  std::function<bool()> boot;
  // Relayed after the director has stopped / before it restarts (the app tells the scripts).
  std::function<void()> enterBackground;
  std::function<void()> enterForeground;
};

HostHooks& hooks();

}  // namespace host
