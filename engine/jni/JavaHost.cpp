/*
 * Reaches Java from native code through one process-wide VM pointer. Lookups and string reads ask
 * for the calling thread's environment first, so they work from any thread once the VM is stored,
 * and give false or an empty string before that. A failed lookup clears the Java exception it
 * raised, leaving the thread fit for further JNI calls.
 */
#include "engine/jni/JavaHost.h"

#include <pthread.h>

#include <atomic>

#include "engine/Log.h"

namespace engine {

namespace {

std::atomic<JavaVM*> g_vm{nullptr};
pthread_key_t g_detachKey;
pthread_once_t g_keyOnce = PTHREAD_ONCE_INIT;

// Threads this support attached are detached when they end.
void detachThread(void*) {
  JavaVM* vm = g_vm.load();
  if (vm) vm->DetachCurrentThread();
}

// Runs once through g_keyOnce, so all threads share one key.
void makeKey() { pthread_key_create(&g_detachKey, detachThread); }

}  // namespace

void JavaHost::setJavaVM(JavaVM* vm) { g_vm.store(vm); }

JavaVM* JavaHost::getJavaVM() { return g_vm.load(); }

JNIEnv* JavaHost::getEnv() {
  JavaVM* vm = g_vm.load();
  if (!vm) return nullptr;
  JNIEnv* env = nullptr;
  jint status = vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4);
  if (status == JNI_OK) return env;
  // Only a detached thread may go on to attach; other errors, such as an unsupported version, end
  // here.
  if (status != JNI_EDETACHED) {
    engine::log("JNI: failed to get the environment (%d)", static_cast<int>(status));
    return nullptr;
  }
  if (vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr) != JNI_OK) {
    engine::log("JNI: failed to attach the thread");
    return nullptr;
  }
  pthread_once(&g_keyOnce, makeKey);
  // The destructor runs only for a non-null value, so env serves as the marker. Threads that were
  // already attached returned earlier and are never detached from here.
  pthread_setspecific(g_detachKey, env);
  return env;
}

bool JavaHost::clearException(JNIEnv* env) {
  if (!env || !env->ExceptionCheck()) return false;
  env->ExceptionClear();
  return true;
}

bool JavaHost::getStaticMethodInfo(JniMethodInfo& info, const char* className,
                                    const char* methodName, const char* signature) {
  // Reset first, so a failed lookup leaves null fields, not those of an earlier call.
  info = JniMethodInfo();
  if (!className || !methodName || !signature) return false;
  JNIEnv* env = getEnv();
  if (!env) return false;
  jclass cls = env->FindClass(className);
  if (!cls) {
    clearException(env);
    engine::log("JNI: class %s not found", className);
    return false;
  }
  jmethodID method = env->GetStaticMethodID(cls, methodName, signature);
  if (!method) {
    clearException(env);
    env->DeleteLocalRef(cls);
    engine::log("JNI: static method %s%s of %s not found", methodName, signature, className);
    return false;
  }
  info.env = env;
  info.classID = cls;
  info.methodID = method;
  return true;
}

std::string JavaHost::jstring2string(jstring str) {
  JNIEnv* env = getEnv();
  if (!env || !str) return std::string();
  const char* chars = env->GetStringUTFChars(str, nullptr);
  if (!chars) {
    clearException(env);
    return std::string();
  }
  // Copied before the release, which ends the life of chars.
  std::string result(chars);
  env->ReleaseStringUTFChars(str, chars);
  return result;
}

jstring JavaHost::newStringUTF(JNIEnv* env, const char* text) {
  if (!env) return nullptr;
  jstring s = env->NewStringUTF(text ? text : "");
  if (!s) clearException(env);
  return s;
}

std::string JavaHost::getPackageName() {
  JniMethodInfo t;
  if (!getStaticMethodInfo(t, "org/devedizu/kivo", "getPackageName", "()Ljava/lang/String;"))
    return std::string();
  jstring s = static_cast<jstring>(t.env->CallStaticObjectMethod(t.classID, t.methodID));
  // Must precede jstring2string, since GetStringUTFChars may not be called with an exception
  // pending.
  clearException(t.env);
  t.env->DeleteLocalRef(t.classID);
  std::string result = jstring2string(s);
  if (s) t.env->DeleteLocalRef(s);
  return result;
}

}  // namespace engine
