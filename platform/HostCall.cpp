/*
 * Wraps single calls of static Java methods, one helper per signature, and keeps JNI references
 * and exceptions away from the callers. The helpers share one sequence: look the method up, call
 * it, clear a pending exception, then drop the local references. Nothing is cached here between
 * calls.
 */
#include "platform/HostCall.h"

#include "engine/jni/JavaHost.h"

namespace platform {

const char* const kHostClass = "org/devedizu/kivo";
const char* const kPayManagerClass = "com/harbinto/Vestrel/PayManager";

using engine::JavaHost;
using engine::JniMethodInfo;

void callStaticVoid(const char* className, const char* method) {
  JniMethodInfo t;
  if (!JavaHost::getStaticMethodInfo(t, className, method, "()V")) return;
  t.env->CallStaticVoidMethod(t.classID, t.methodID);
  // An exception left pending would spoil later JNI calls on this thread.
  JavaHost::clearException(t.env);
  // Native code that runs long without returning to Java would otherwise fill the local reference
  // table, one class reference per call.
  t.env->DeleteLocalRef(t.classID);
}

void callStaticVoidWithString(const char* className, const char* method, const char* text) {
  JniMethodInfo t;
  if (!JavaHost::getStaticMethodInfo(t, className, method, "(Ljava/lang/String;)V")) return;
  jstring arg = JavaHost::newStringUTF(t.env, text);
  // Without a Java string the method is not called, but the class reference is still freed below.
  if (arg) {
    t.env->CallStaticVoidMethod(t.classID, t.methodID, arg);
    JavaHost::clearException(t.env);
    t.env->DeleteLocalRef(arg);
  }
  t.env->DeleteLocalRef(t.classID);
}

bool callStaticBoolean(const char* className, const char* method, bool def) {
  JniMethodInfo t;
  if (!JavaHost::getStaticMethodInfo(t, className, method, "()Z")) return def;
  jboolean v = t.env->CallStaticBooleanMethod(t.classID, t.methodID);
  const bool threw = JavaHost::clearException(t.env);
  t.env->DeleteLocalRef(t.classID);
  // The value of a call that threw means nothing, so threw decides first.
  return threw ? def : v == JNI_TRUE;
}

int callStaticInt(const char* className, const char* method, int def) {
  JniMethodInfo t;
  if (!JavaHost::getStaticMethodInfo(t, className, method, "()I")) return def;
  jint v = t.env->CallStaticIntMethod(t.classID, t.methodID);
  const bool threw = JavaHost::clearException(t.env);
  t.env->DeleteLocalRef(t.classID);
  return threw ? def : static_cast<int>(v);
}

bool callStaticString(const char* className, const char* method, std::string& result) {
  JniMethodInfo t;
  if (!JavaHost::getStaticMethodInfo(t, className, method, "()Ljava/lang/String;")) return false;
  jstring s = static_cast<jstring>(t.env->CallStaticObjectMethod(t.classID, t.methodID));
  const bool threw = JavaHost::clearException(t.env);
  t.env->DeleteLocalRef(t.classID);
  if (threw || !s) {
    if (s) t.env->DeleteLocalRef(s);
    return false;
  }
  // First write to result, which keeps it untouched on the failure paths above; the text is read
  // before its reference goes.
  result = JavaHost::jstring2string(s);
  t.env->DeleteLocalRef(s);
  return true;
}

}  // namespace platform
