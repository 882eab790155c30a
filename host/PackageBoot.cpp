#include "host/PackageBoot.h"

#include <dlfcn.h>
#include <jni.h>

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
#include "host/HostApp.h"

// The login call-back the platform layer exports (absent in builds without it).
extern "C" void Java_com_harbinto_Vestrel_PayManager_toLoginSucced(JNIEnv*, jobject, jstring, jstring)
    __attribute__((weak));

namespace host {

namespace {

// An embedded JVM with the desktop stand-ins of the host classes on its class path, plus
// any options in KIVO_JVM_OPTIONS (space separated, e.g. -Dkivo.versionCode=7).
JavaVM* startJvm() {
  std::vector<std::string> opts;
  opts.push_back(std::string("-Djava.class.path=") + KIVO_HOST_JAVA_CLASSES);
  opts.push_back("-Xrs");  // the player keeps its own signal handling
  if (const char* extra = std::getenv("KIVO_JVM_OPTIONS")) {
    std::istringstream in(extra);
    for (std::string o; in >> o;) opts.push_back(o);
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
    jclass pay = env->FindClass("com/harbinto/Vestrel/PayManager");
    if (pay) {
      JNINativeMethod m = {const_cast<char*>("toLoginSucced"),
                           const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;)V"),
                           reinterpret_cast<void*>(Java_com_harbinto_Vestrel_PayManager_toLoginSucced)};
      env->RegisterNatives(pay, &m, 1);
      env->DeleteLocalRef(pay);
    }
    if (env->ExceptionCheck()) env->ExceptionClear();
  }
  return vm;
}

}  // namespace

bool bootPackage(const PlayerOptions& options) {
  if (options.jvm) {
    static JavaVM* vm = startJvm();
    if (vm)
      JNI_OnLoad(vm, nullptr);  // as the system does when it loads the library
    else
      engine::log("player: the Java VM did not start");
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
