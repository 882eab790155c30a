#pragma once
// C++ side of the host entry points: the view the host made, and what runs at
// initialisation, background and foreground.
#include <functional>

namespace engine {
class GLView;
}

namespace host {

struct HostHooks {
  // Boots the application; the host's view is on the director, frame size set. Returns
  // false when there is nothing to boot: the host then shows the built-in scene on its view.
  std::function<bool()> boot;
  // Background and foreground relays. When unset the host pauses the director and stops
  // its frame loop (and the reverse) by itself.
  std::function<void()> enterBackground;
  std::function<void()> enterForeground;
  // Runs on the GL thread at the start of every frame, before the director's main loop.
  std::function<void()> beforeFrame;
};

HostHooks& hooks();

// The view kivo_host_init uses (retained). Without one it makes a headless view.
void setHostView(engine::GLView* view);
engine::GLView* getHostView();

// The application asked to quit (the host's quitApplication): the host's frame loop ends
// after the current frame.
void requestQuit();
bool quitRequested();

}  // namespace host
