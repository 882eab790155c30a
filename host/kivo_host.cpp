/*
 * Implements the C entry points through which a host drives the engine: initialise, step a frame,
 * pass input, pause and resume. Initialisation settles on a view, puts it on the director and runs
 * the boot hook, with the built-in scene as the fallback. Later calls look the view up afresh each
 * time, so input follows whatever view the application has installed. The pause and quit flags and
 * the host's view are shared by all of these functions.
 */
#include "host/kivo_host.h"

#include <atomic>
#include <cstring>

#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/audio/AudioEngine.h"
#include "engine/gl/GLResources.h"
#include "engine/gl/HeadlessGLView.h"
#include "host/BuiltinScene.h"
#include "host/HostApp.h"

namespace {

bool g_bPaused = false;
// Atomic so that a quit request may arrive on another thread, for example from Java through
// quitPlayer.
std::atomic<bool> g_bQuitRequested{false};
bool g_bInitialised = false;
engine::GLView* g_pHostView = nullptr;
kivo_keyboard_callback g_fnKeyboard = nullptr;
void* g_pKeyboardUser = nullptr;

// Input goes to the director's view (the application may have put its own there).
engine::GLView* view() {
  engine::GLView* v = engine::Director::getInstance()->getOpenGLView();
  // The host's own view stands in while the director has none, as happens when a package boot
  // takes the view off the director.
  return v ? v : g_pHostView;
}

void touch(void (engine::GLView::*fn)(int, int*, float*, float*), int id, float x, float y) {
  engine::GLView* v = view();
  if (!v) return;
  int ids[1] = {id};
  float xs[1] = {x};
  float ys[1] = {y};
  (v->*fn)(1, ids, xs, ys);
}

}  // namespace

namespace host {

HostHooks& hooks() {
  // Allocated once and never destroyed, so the hooks remain usable while other static objects are
  // torn down at exit.
  static HostHooks* h = new HostHooks();
  return *h;
}

void setHostView(engine::GLView* view) {
  // Retaining the new view before releasing the old one keeps the object alive when the same view
  // is set again.
  if (view) view->retain();
  if (g_pHostView) g_pHostView->release();
  g_pHostView = view;
}

engine::GLView* getHostView() { return g_pHostView; }

void requestQuit() { g_bQuitRequested.store(true); }
bool quitRequested() { return g_bQuitRequested.load(); }

}  // namespace host

extern "C" {

int kivo_host_init(int width, int height) {
  // The size is checked before the initialised flag, so a bad size returns -1 even on a later
  // call.
  if (width <= 0 || height <= 0) return -1;
  // A second initialisation (the surface was re-created) changes nothing.
  if (g_bInitialised) return 0;
  engine::Director* director = engine::Director::getInstance();
  if (!g_pHostView) {
    engine::GLView* made = engine::HeadlessGLView::create(width, height);
    if (!made) return -1;
    host::setHostView(made);
  }
  engine::GLView* v = g_pHostView;
  if (v->getFrameSize().width != width || v->getFrameSize().height != height)
    v->setFrameSize(float(width), float(height));
  // The lambda reads the callback when the keyboard changes, so a host may register or replace it
  // before or after initialisation.
  v->setKeyboardStateCallback([](bool shown) {
    if (g_fnKeyboard) g_fnKeyboard(shown ? 1 : 0, g_pKeyboardUser);
  });
  g_bInitialised = true;
  g_bPaused = false;
  // The view must be on the director before the boot hook runs, because the boot functions fetch
  // it from there and fail without one.
  director->setOpenGLView(v);
  host::HostHooks& h = host::hooks();
  if (!h.boot || !h.boot()) {
    director->setOpenGLView(v);  // a boot that gave up may have taken it away
    host::runBuiltinScene();
  }
  return 0;
}

void kivo_host_resize(int width, int height) {
  engine::GLView* v = view();
  if (v && width > 0 && height > 0) v->setFrameSize(float(width), float(height));
}

void kivo_host_frame(float dt) {
  if (host::hooks().beforeFrame) host::hooks().beforeFrame();
  engine::Director::getInstance()->mainLoop(dt);
}

void kivo_host_touch_began(int id, float x, float y) { touch(&engine::GLView::handleTouchesBegin, id, x, y); }
void kivo_host_touch_moved(int id, float x, float y) { touch(&engine::GLView::handleTouchesMove, id, x, y); }
void kivo_host_touch_ended(int id, float x, float y) { touch(&engine::GLView::handleTouchesEnd, id, x, y); }
void kivo_host_touch_cancelled(int id, float x, float y) { touch(&engine::GLView::handleTouchesCancel, id, x, y); }

int kivo_host_key_back(void) { return view() && view()->handleKeyBack() ? 1 : 0; }
int kivo_host_key_menu(void) { return view() && view()->handleKeyMenu() ? 1 : 0; }

void kivo_host_insert_text(const char* utf8) {
  // Null and empty text are dropped. The length passed on counts bytes, not characters: "é" in
  // UTF-8 gives 2.
  if (view() && utf8 && *utf8) view()->handleInsertText(utf8, int(std::strlen(utf8)));
}

void kivo_host_delete_backward(void) {
  if (view()) view()->handleDeleteBackward();
}

void kivo_host_pause(void) {
  // The flag makes a repeated pause do nothing, so the background hook runs once for each change
  // of state.
  if (g_bPaused) return;
  g_bPaused = true;
  engine::AudioEngine::getInstance()->pauseBackgroundMusic();
  engine::AudioEngine::getInstance()->pauseAllEffects();
  if (host::hooks().enterBackground) {
    host::hooks().enterBackground();
  } else {
    engine::Director::getInstance()->pause();
    engine::Director::getInstance()->stopAnimation();
  }
}

void kivo_host_resume(void) {
  if (!g_bPaused) return;
  g_bPaused = false;
  // This reverses the order of pausing: the application or director comes back first, then the
  // music and effects.
  if (host::hooks().enterForeground) {
    host::hooks().enterForeground();
  } else {
    engine::Director::getInstance()->resume();
    engine::Director::getInstance()->startAnimation();
  }
  engine::AudioEngine::getInstance()->resumeBackgroundMusic();
  engine::AudioEngine::getInstance()->resumeAllEffects();
}

int kivo_host_is_paused(void) { return g_bPaused ? 1 : 0; }

void kivo_host_context_recreated(void) { engine::GLResources::contextRecreated(); }

void kivo_host_set_keyboard_callback(kivo_keyboard_callback callback, void* user) {
  g_fnKeyboard = callback;
  g_pKeyboardUser = user;
}

}  // extern "C"
