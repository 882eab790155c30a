/*
 * Registers the latest constructed Application as the shared one and turns the launch result into
 * an exit code.
 */
#include "engine/Application.h"

namespace engine {

namespace {
Application* g_application = nullptr;
}

Application::Application() { g_application = this; }

Application::~Application() {
  // Destroying an older instance leaves a newer one registered.
  if (g_application == this) g_application = nullptr;
}

Application* Application::sharedApplication() { return g_application; }

int Application::run() { return applicationDidFinishLaunching() ? 0 : 1; }

}  // namespace engine
