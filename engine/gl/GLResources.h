#pragma once
// The GL context can be lost (a phone sent to the background) and replaced by a new, empty
// one. When the host has made the new context current it calls contextRecreated(), which
// rebuilds, in place, everything the engine made in GL: the state cache forgets what it knew,
// every program is linked again from its kept sources, every texture is rebuilt from its
// source (see Texture2D.h), and then the listeners run in the order they were added, so
// subsystems holding their own GL objects (buffers, uniforms set once) rebuild theirs. The
// engine itself draws from client memory and holds no buffer objects.
#include <functional>

namespace engine {

class GLResources {
 public:
  static void contextRecreated();
  // Returns an id for removeListener (never 0).
  static unsigned int addListener(std::function<void()> rebuild);
  static void removeListener(unsigned int id);
  // Counts contexts: 0 for the first, one more after each contextRecreated().
  static unsigned int getGeneration();
};

}  // namespace engine
