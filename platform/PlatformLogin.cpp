#include "platform/PlatformLogin.h"

#include <string>

#include "engine/jni/JavaHost.h"
#include "engine/script/LuaEngine.h"
#include "platform/HostCall.h"
#include "platform/ScriptCall.h"

namespace {

int g_nLoginHandler = 0;

// The string's bytes as Java encodes it in UTF-8 (String.getBytes("utf-8")): real UTF-8,
// where the JNI string functions would give modified UTF-8 for characters beyond the BMP.
// Empty when the string is null or the conversion failed.
std::string utf8Bytes(JNIEnv* env, jstring str) {
  std::string out;
  if (!env || !str) return out;
  jclass cls = env->GetObjectClass(str);
  jmethodID getBytes = cls ? env->GetMethodID(cls, "getBytes", "(Ljava/lang/String;)[B") : nullptr;
  jstring charset = getBytes ? engine::JavaHost::newStringUTF(env, "utf-8") : nullptr;
  jbyteArray bytes = charset ? static_cast<jbyteArray>(env->CallObjectMethod(str, getBytes, charset)) : nullptr;
  if (engine::JavaHost::clearException(env)) bytes = nullptr;
  if (bytes) {
    const jsize n = env->GetArrayLength(bytes);
    if (n > 0) {
      out.resize(static_cast<size_t>(n));
      env->GetByteArrayRegion(bytes, 0, n, reinterpret_cast<jbyte*>(&out[0]));
      if (engine::JavaHost::clearException(env)) out.clear();
    }
    env->DeleteLocalRef(bytes);
  }
  if (charset) env->DeleteLocalRef(charset);
  if (cls) env->DeleteLocalRef(cls);
  return out;
}

}  // namespace

int GetSdkType() { return platform::callStaticInt(platform::kPayManagerClass, "getSdkType", 0); }

bool usesDeviceLogin(int sdkType) { return sdkType == 18 || sdkType == 19; }

void EnterPlatform() {
  if (usesDeviceLogin(GetSdkType())) return;
  platform::callStaticVoid(platform::kHostClass, "enterPlatform");
}

void OpenPlatformLogin() {
  if (usesDeviceLogin(GetSdkType())) platform::callGlobalFunction("login_with_device");
  platform::callStaticVoid(platform::kHostClass, "accountLogin");
}

void OpenPlatformLoginout() {
  if (usesDeviceLogin(GetSdkType())) platform::callGlobalFunction("logout");
  platform::callStaticVoid(platform::kHostClass, "accountSwitch");
}

void setPlatformLogin(int handler) {
  if (g_nLoginHandler > 0 && g_nLoginHandler != handler) {
    if (engine::LuaEngine* e = engine::ScriptEngineManager::shared()->getScriptEngine())
      e->removeScriptHandler(g_nLoginHandler);
  }
  g_nLoginHandler = handler;
}

int getPlatformLoginHandler() { return g_nLoginHandler > 0 ? g_nLoginHandler : 0; }

extern "C" void JNICALL Java_com_harbinto_Vestrel_PayManager_toLoginSucced(JNIEnv* env, jobject, jstring first,
                                                                           jstring second) {
  if (!env) env = engine::JavaHost::getEnv();
  const int handler = g_nLoginHandler;
  engine::LuaEngine* e = engine::ScriptEngineManager::shared()->getScriptEngine();
  if (handler <= 0 || !e) return;
  // The account strings are secrets: they go to the handler and nowhere else (no log line).
  std::string a = utf8Bytes(env, first);
  std::string b = utf8Bytes(env, second);
  engine::LuaStack* stack = e->getLuaStack();
  // A zero-length conversion gives no string: the script sees nil.
  if (a.empty()) stack->pushNil(); else stack->pushString(a.data(), static_cast<int>(a.size()));
  if (b.empty()) stack->pushNil(); else stack->pushString(b.data(), static_cast<int>(b.size()));
  stack->pushString("");
  platform::callHandler(handler, 3);
}
