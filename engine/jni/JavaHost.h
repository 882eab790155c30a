#pragma once
// The engine's JNI support: the Java VM stored by JNI_OnLoad, an environment for the calling
// thread (attached on demand), static method lookup and string conversions. Without a VM
// every lookup fails, so host calls fall back to their defaults.
#include <jni.h>

#include <string>

namespace engine {

struct JniMethodInfo {
  JNIEnv* env = nullptr;
  jclass classID = nullptr;  // a local reference: the caller deletes it after the call
  jmethodID methodID = nullptr;
};

class JavaHost {
 public:
  static void setJavaVM(JavaVM* vm);
  static JavaVM* getJavaVM();
  // The calling thread's environment; attaches the thread when needed. nullptr without a VM.
  static JNIEnv* getEnv();

  // Finds the static method name with signature sig of the class path (slashes, e.g.
  // "org/devedizu/kivo"). False, with any pending Java exception cleared, when any step fails.
  static bool getStaticMethodInfo(JniMethodInfo& info, const char* className,
                                  const char* methodName, const char* signature);

  // Java string to UTF-8 (empty for null).
  static std::string jstring2string(jstring str);
  // A new Java string from modified UTF-8 text; the caller deletes the local reference.
  static jstring newStringUTF(JNIEnv* env, const char* text);
  // Clears and logs a pending Java exception; true when there was one.
  static bool clearException(JNIEnv* env);

  // The host's package name ("getPackageName" of the host class); empty when unavailable.
  static std::string getPackageName();
};

}  // namespace engine
