#include "host/kivo_host.h"

#include <cstring>

#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/audio/AudioEngine.h"
#include "engine/gl/HeadlessGLView.h"
#include "host/BuiltinScene.h"
#include "host/HostApp.h"

namespace host {
HostHooks& hooks() {
  static HostHooks* h = new HostHooks();
  return *h;
}
}  // namespace host

namespace {

bool g_bPaused = false;
kivo_keyboard_callback g_fnKeyboard = nullptr;
void* g_pKeyboardUser = nullptr;

engine::GLView* view() { return engine::Director::getInstance()->getOpenGLView(); }

void touch(void (engine::GLView::*fn)(int, int*, float*, float*), int id, float x, float y) {
  engine::GLView* v = view();
  if (!v) return;
  int ids[1] = {id};
  float xs[1] = {x};
  float ys[1] = {y};
  (v->*fn)(1, ids, xs, ys);
}

}  // namespace

extern "C" {

int kivo_host_init(int width, int height) {
  if (width <= 0 || height <= 0) return -1;
  engine::Director* director = engine::Director::getInstance();
  engine::GLView* v = director->getOpenGLView();
  if (!v) {
    v = engine::HeadlessGLView::create(width, height);
    if (!v) return -1;
    director->setOpenGLView(v);
  } else if (v->getFrameSize().width != width || v->getFrameSize().height != height) {
    v->setFrameSize(float(width), float(height));
  }
  v->setKeyboardStateCallback([](bool shown) {
    if (g_fnKeyboard) g_fnKeyboard(shown ? 1 : 0, g_pKeyboardUser);
  });
  g_bPaused = false;
  host::HostHooks& h = host::hooks();
  if (!h.boot || !h.boot()) host::runBuiltinScene();
  return 0;
}

void kivo_host_resize(int width, int height) {
  engine::GLView* v = view();
  if (v && width > 0 && height > 0) v->setFrameSize(float(width), float(height));
}

void kivo_host_frame(float dt) { engine::Director::getInstance()->mainLoop(dt); }

void kivo_host_touch_began(int id, float x, float y) { touch(&engine::GLView::handleTouchesBegin, id, x, y); }
void kivo_host_touch_moved(int id, float x, float y) { touch(&engine::GLView::handleTouchesMove, id, x, y); }
void kivo_host_touch_ended(int id, float x, float y) { touch(&engine::GLView::handleTouchesEnd, id, x, y); }
void kivo_host_touch_cancelled(int id, float x, float y) { touch(&engine::GLView::handleTouchesCancel, id, x, y); }

int kivo_host_key_back(void) { return view() && view()->handleKeyBack() ? 1 : 0; }
int kivo_host_key_menu(void) { return view() && view()->handleKeyMenu() ? 1 : 0; }

void kivo_host_insert_text(const char* utf8) {
  if (view() && utf8 && *utf8) view()->handleInsertText(utf8, int(std::strlen(utf8)));
}

void kivo_host_delete_backward(void) {
  if (view()) view()->handleDeleteBackward();
}

void kivo_host_pause(void) {
  if (g_bPaused) return;
  g_bPaused = true;
  engine::Director::getInstance()->stopAnimation();
  engine::AudioEngine::getInstance()->pauseBackgroundMusic();
  engine::AudioEngine::getInstance()->pauseAllEffects();
  if (host::hooks().enterBackground) host::hooks().enterBackground();
}

void kivo_host_resume(void) {
  if (!g_bPaused) return;
  g_bPaused = false;
  engine::Director::getInstance()->startAnimation();
  engine::AudioEngine::getInstance()->resumeBackgroundMusic();
  engine::AudioEngine::getInstance()->resumeAllEffects();
  if (host::hooks().enterForeground) host::hooks().enterForeground();
}

int kivo_host_is_paused(void) { return g_bPaused ? 1 : 0; }

void kivo_host_set_keyboard_callback(kivo_keyboard_callback callback, void* user) {
  g_fnKeyboard = callback;
  g_pKeyboardUser = user;
}

}  // extern "C"
