#include "host/PackageBoot.h"

#include <dlfcn.h>
#include <jni.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/DebugLog.h"
#include "app/LuaLoader.h"
#include "app/NativeInit.h"
#include "engine/Director.h"
#include "engine/GLView.h"
#include "engine/Log.h"
#include "engine/jni/JavaHost.h"
#include "host/HostApp.h"

// The login call-back the platform layer exports (absent in builds without it).
extern "C" void Java_com_harbinto_Vestrel_PayManager_toLoginSucced(JNIEnv*, jobject, jstring, jstring)
    __attribute__((weak));

namespace host {

namespace {

// Set by the host class stand-in when it queued work for the GL thread.
std::atomic<bool> g_bJavaTasksPending{false};

void JNICALL quitPlayer(JNIEnv*, jclass) { requestQuit(); }
void JNICALL wakeGLThread(JNIEnv*, jclass) { g_bJavaTasksPending.store(true); }

// A Java string from UTF-8 bytes (new String(bytes, "UTF-8")): command-line text is real
// UTF-8, which NewStringUTF's modified UTF-8 does not cover.
jstring newJavaString(JNIEnv* env, const std::string& utf8) {
  jclass cls = env->FindClass("java/lang/String");
  jmethodID ctor = cls ? env->GetMethodID(cls, "<init>", "([BLjava/lang/String;)V") : nullptr;
  jbyteArray bytes = ctor ? env->NewByteArray(static_cast<jsize>(utf8.size())) : nullptr;
  jstring charset = bytes ? env->NewStringUTF("UTF-8") : nullptr;
  jstring result = nullptr;
  if (charset) {
    env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(utf8.size()), reinterpret_cast<const jbyte*>(utf8.data()));
    result = static_cast<jstring>(env->NewObject(cls, ctor, bytes, charset));
  }
  if (env->ExceptionCheck()) env->ExceptionClear();
  if (charset) env->DeleteLocalRef(charset);
  if (bytes) env->DeleteLocalRef(bytes);
  if (cls) env->DeleteLocalRef(cls);
  return result;
}

void registerNatives(JNIEnv* env, const char* className, const JNINativeMethod* methods, int count) {
  jclass cls = env->FindClass(className);
  if (cls) {
    env->RegisterNatives(cls, methods, count);
    env->DeleteLocalRef(cls);
  }
  if (env->ExceptionCheck()) env->ExceptionClear();
}

// Hands the desktop account platform the account it answers logins with.
void setDesktopAccount(JNIEnv* env, const PlayerOptions& options) {
  jclass pay = env->FindClass("com/harbinto/Vestrel/PayManager");
  jmethodID set = pay ? env->GetStaticMethodID(pay, "setAccount", "(Ljava/lang/String;Ljava/lang/String;)V") : nullptr;
  if (set) {
    jstring first = newJavaString(env, options.loginFirst);
    jstring second = newJavaString(env, options.loginSecond);
    if (first && second) env->CallStaticVoidMethod(pay, set, first, second);
    if (first) env->DeleteLocalRef(first);
    if (second) env->DeleteLocalRef(second);
  }
  if (env->ExceptionCheck()) env->ExceptionClear();
  if (pay) env->DeleteLocalRef(pay);
  if (!set) engine::log("player: the desktop account platform takes no account");
}

// Work the host class stand-in queued for the GL thread (a login completing, say).
void runJavaTasks() {
  if (!g_bJavaTasksPending.exchange(false)) return;
  engine::JniMethodInfo t;
  if (!engine::JavaHost::getStaticMethodInfo(t, "org/devedizu/kivo", "runGLThreadTasks", "()V")) return;
  t.env->CallStaticVoidMethod(t.classID, t.methodID);
  engine::JavaHost::clearException(t.env);
  t.env->DeleteLocalRef(t.classID);
}

// An embedded JVM with the desktop stand-ins of the host classes on its class path, plus
// any options in KIVO_JVM_OPTIONS (space separated, e.g. -Dkivo.versionCode=7).
JavaVM* startJvm(const PlayerOptions& o) {
  std::vector<std::string> opts;
  opts.push_back(std::string("-Djava.class.path=") + KIVO_HOST_JAVA_CLASSES);
  opts.push_back("-Xrs");  // the player keeps its own signal handling
  if (o.sdkType >= 0) opts.push_back("-Dkivo.sdkType=" + std::to_string(o.sdkType));
  if (const char* extra = std::getenv("KIVO_JVM_OPTIONS")) {
    std::istringstream in(extra);
    for (std::string opt; in >> opt;) opts.push_back(opt);
  }
  std::vector<JavaVMOption> options(opts.size());
  for (size_t i = 0; i < opts.size(); ++i) options[i].optionString = const_cast<char*>(opts[i].c_str());
  JavaVMInitArgs args;
  args.version = JNI_VERSION_1_8;
  args.nOptions = static_cast<jint>(options.size());
  args.options = options.data();
  args.ignoreUnrecognized = JNI_FALSE;
  // The VM library is loaded only here: a launch without --jvm never maps it.
  using CreateJavaVM = jint (*)(JavaVM**, void**, void*);
  void* library = dlopen(KIVO_JVM_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
  auto create = library ? reinterpret_cast<CreateJavaVM>(dlsym(library, "JNI_CreateJavaVM")) : nullptr;
  if (!create) {
    const char* why = dlerror();
    engine::log("player: cannot load the Java VM library: %s", why ? why : KIVO_JVM_LIBRARY);
    return nullptr;
  }
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (create(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) return nullptr;
  // Natives of a statically linked player are registered by hand.
  if (Java_com_harbinto_Vestrel_PayManager_toLoginSucced) {
    const JNINativeMethod login[] = {
        {const_cast<char*>("toLoginSucced"), const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;)V"),
         reinterpret_cast<void*>(Java_com_harbinto_Vestrel_PayManager_toLoginSucced)}};
    registerNatives(env, "com/harbinto/Vestrel/PayManager", login, 1);
  }
  const JNINativeMethod player[] = {
      {const_cast<char*>("quitPlayer"), const_cast<char*>("()V"), reinterpret_cast<void*>(quitPlayer)},
      {const_cast<char*>("wakeGLThread"), const_cast<char*>("()V"), reinterpret_cast<void*>(wakeGLThread)}};
  registerNatives(env, "org/devedizu/kivo", player, 2);
  if (o.hasLogin) setDesktopAccount(env, o);
  return vm;
}

}  // namespace

bool bootPackage(const PlayerOptions& options) {
  if (options.jvm) {
    static JavaVM* vm = startJvm(options);
    if (vm) {
      JNI_OnLoad(vm, nullptr);  // as the system does when it loads the library
      hooks().beforeFrame = runJavaTasks;
    } else {
      engine::log("player: the Java VM did not start");
    }
  }
  setLogEcho(stderr);  // the debug log's lines show on the console too
  if (!options.luaPrefix.empty()) set_lua_prefix(options.luaPrefix.c_str());

  // On the device the native initialisation finds no view on the director and hands it over
  // itself once launching has finished: boot the same way.
  engine::Director* director = engine::Director::getInstance();
  engine::GLView* view = director->getOpenGLView();
  if (!view) return false;
  view->retain();
  setSharedOpenGLView(view);
  director->setOpenGLView(nullptr);
  engine::Size frame = view->getFrameSize();
  view->release();
  kivo_native_init(static_cast<int>(frame.width), static_cast<int>(frame.height));

  hooks().enterBackground = [] { kivo_enter_background(); };
  hooks().enterForeground = [] { kivo_enter_foreground(); };
  return getGameApplication() != nullptr;
}

}  // namespace host
