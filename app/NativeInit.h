#pragma once
// The library's entry points for the host: JNI_OnLoad, the native initialisation with the
// surface size, and the lifecycle relays. kivo_* are the same entries for a desktop host.
#include <jni.h>

namespace engine {
class GLView;
}
class GameApplication;

// The view the native initialisation hands to the director: the host's backend view when the
// host set one, otherwise a plain view (no drawing) created on first use.
void setSharedOpenGLView(engine::GLView* view);
engine::GLView* sharedOpenGLView();

// The application object once created (nullptr before the first native initialisation).
GameApplication* getGameApplication();

extern "C" {
__attribute__((visibility("default"))) jint JNI_OnLoad(JavaVM* vm, void* reserved);

// Native initialisation: does nothing when the director already has a view (the surface was
// re-created); otherwise sets the frame size, creates the application and runs it.
__attribute__((visibility("default"))) void kivo_native_init(int width, int height);
__attribute__((visibility("default"))) void kivo_enter_background();
__attribute__((visibility("default"))) void kivo_enter_foreground();

__attribute__((visibility("default"))) void JNICALL
Java_org_devedizu_lib_KivoRenderer_nativeInit(JNIEnv* env, jobject thiz, jint width, jint height);
__attribute__((visibility("default"))) void JNICALL
Java_org_devedizu_lib_KivoRenderer_nativeOnPause(JNIEnv* env, jobject thiz);
__attribute__((visibility("default"))) void JNICALL
Java_org_devedizu_lib_KivoRenderer_nativeOnResume(JNIEnv* env, jobject thiz);
}
