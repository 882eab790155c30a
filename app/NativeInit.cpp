/*
 * Relays the host's start, pause and resume calls to one application object created on the first
 * start. The JNI functions and a desktop host meet in the kivo_* functions, which do the work.
 * Start takes the shared view, sizes it, then creates and runs the application; pause and resume
 * do nothing before that.
 */
#include "app/NativeInit.h"

#include "app/GameApplication.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/jni/JavaHost.h"

namespace {
engine::GLView* g_sharedView = nullptr;
GameApplication* g_application = nullptr;
}  // namespace

void setSharedOpenGLView(engine::GLView* view) {
  // Retaining before releasing lets the host set the view already held: the other order could free
  // it while it is being stored.
  if (view) view->retain();
  if (g_sharedView) g_sharedView->release();
  g_sharedView = view;
}

engine::GLView* sharedOpenGLView() {
  // The reference from new belongs to this global, and setSharedOpenGLView releases it on a swap.
  if (!g_sharedView) g_sharedView = new engine::GLView();
  return g_sharedView;
}

GameApplication* getGameApplication() { return g_application; }

extern "C" {

jint JNI_OnLoad(JavaVM* vm, void* reserved) {
  engine::JavaHost::setJavaVM(vm);
  return JNI_VERSION_1_4;
}

void kivo_native_init(int width, int height) {
  if (engine::Director::getInstance()->getOpenGLView()) return;
  engine::GLView* view = sharedOpenGLView();
  view->setFrameSize(static_cast<float>(width), static_cast<float>(height));
  if (!g_application) g_application = new GameApplication();
  g_application->run();
}

void kivo_enter_background() {
  if (g_application) g_application->applicationDidEnterBackground();
}

void kivo_enter_foreground() {
  if (g_application) g_application->applicationWillEnterForeground();
}

void JNICALL Java_org_devedizu_lib_KivoRenderer_nativeInit(JNIEnv*, jobject, jint width, jint height) {
  kivo_native_init(width, height);
}
void JNICALL Java_org_devedizu_lib_KivoRenderer_nativeOnPause(JNIEnv*, jobject) {
  kivo_enter_background();
}
void JNICALL Java_org_devedizu_lib_KivoRenderer_nativeOnResume(JNIEnv*, jobject) {
  kivo_enter_foreground();
}

}  // extern "C"
