// Host calls and the login call-back through a real embedded JVM. With the test stand-ins of
// the host classes on the class path every host method notes its call (through a native the
// test registers) so the order of script and host calls shows; without them every call gives
// its default.
#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <vector>

#include "engine/Object.h"
#include "engine/jni/JavaHost.h"
#include "platform/DeviceServices.h"
#include "platform/PlatformLogin.h"
#include "tests/platform/PlatformScriptTest.h"
#include "tests/support/TestJvm.h"

using engine::JavaHost;

namespace {

// The list is a function-local static, so the script-side note, the Java-side note and the tests
// all add to and read the same one. It outlives a test, which is why SetUp empties it.
std::vector<std::string>& calls() {
  static std::vector<std::string> c;
  return c;
}

// A comma goes in only once there is text before it: the calls "a" and "b" give "a,b", and no
// calls give "", which is how a test states that nothing was called.
std::string joined() {
  std::string out;
  for (const std::string& c : calls()) out += (out.empty() ? "" : ",") + c;
  return out;
}

#if KIVO_WITH_HOST_CLASS
// Bound to the static Java method note(String), hence the jclass parameter. It appends to the same
// list as noteFromScript, and that alone makes the order of Java and Lua calls comparable.
void JNICALL noteFromJava(JNIEnv*, jclass, jstring what) { calls().push_back(JavaHost::jstring2string(what)); }

// A Java string from UTF-16 units (so that characters beyond the BMP can be written).
jstring javaString(JNIEnv* env, std::u16string text) {
  // NewString counts UTF-16 units, not characters, so a surrogate pair counts as two: u"\U0001D11E
  // key" has a length of 6. The result is a local reference that the caller deletes.
  return env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
}
#endif

// The script's counterpart of noteFromJava. An argument that is neither a string nor a number
// raises a Lua error in luaL_checkstring before anything is recorded.
int noteFromScript(lua_State* L) {
  calls().push_back(luaL_checkstring(L, 1));
  return 0;
}

// One machine serves all tests of the process, because JNI implementations do not support a second
// one. The static keeps it after the first success, so later calls skip the registration as well.
JavaVM* startJvm() {
  static JavaVM* vm = nullptr;
  if (vm) return vm;
  JNIEnv* env = nullptr;
  vm = kivotest::createTestJvm(KIVO_HOST_CLASS_PATH, &env);
  if (!vm) return nullptr;
#if KIVO_WITH_HOST_CLASS
  // The natives a host's class loader would find in the library are registered by hand.
  JNINativeMethod note = {const_cast<char*>("note"), const_cast<char*>("(Ljava/lang/String;)V"),
                          reinterpret_cast<void*>(noteFromJava)};
  // FindClass wants slashes, not dots. Without the binding, the first Java call to a native method
  // would end in an UnsatisfiedLinkError.
  jclass host = env->FindClass("org/devedizu/kivo");
  if (host) env->RegisterNatives(host, &note, 1);
  JNINativeMethod login = {const_cast<char*>("toLoginSucced"),
                           const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;)V"),
                           reinterpret_cast<void*>(Java_com_harbinto_Vestrel_PayManager_toLoginSucced)};
  jclass pay = env->FindClass("com/harbinto/Vestrel/PayManager");
  if (pay) env->RegisterNatives(pay, &login, 1);
  // A class that is not found gives null with an exception pending, and a failed RegisterNatives
  // shows only as a pending exception, so both are tested. ExceptionDescribe prints the exception
  // and also clears it.
  if (!host || !pay || env->ExceptionCheck()) {
    env->ExceptionDescribe();
    return vm = nullptr;
  }
#endif
  return vm;
}

class PlatformHostTest : public PlatformScriptTest {
 protected:
  // The base fixture goes first because the Lua state L used below belongs to it. The VM is handed
  // to JavaHost before its environment is asked for, and the list is emptied before the test body
  // can note a call.
  void SetUp() override {
    PlatformScriptTest::SetUp();
    vm_ = startJvm();
    ASSERT_NE(vm_, nullptr);
    JavaHost::setJavaVM(vm_);
    env_ = JavaHost::getEnv();
    ASSERT_NE(env_, nullptr);
    lua_register(L, "note", noteFromScript);
    calls().clear();
#if KIVO_WITH_HOST_CLASS
    // These are static fields of Java classes, and the JVM is shared, so a value set by one test
    // would otherwise still hold in the next.
    setSdkType(0);
    setFailing(false);
#endif
  }
  // The login handler and the script globals go while the script engine is still usable, before
  // the base TearDown. The globals are set to nil so that a login function defined by one test
  // cannot run in another.
  void TearDown() override {
    setPlatformLogin(0);
    run("login_with_device = nil logout = nil __G__TRACKBACK__ = nil");
    engine::AutoreleasePool::current()->drain();
    // GoogleTest runs TearDown even after a fatal failure in SetUp, and then env_ may still be
    // null.
    if (env_) {
      EXPECT_FALSE(env_->ExceptionCheck()) << "a Java exception was left pending";
    }
    PlatformScriptTest::TearDown();
  }

  // "I" is the JNI signature of an int field. The ASSERT returns from this helper only, not from
  // the calling test. The class reference is deleted by hand because this thread never returns to
  // Java, which would free local references.
  void setStaticInt(const char* cls, const char* field, int value) {
    jclass c = env_->FindClass(cls);
    ASSERT_NE(c, nullptr);
    env_->SetStaticIntField(c, env_->GetStaticFieldID(c, field, "I"), value);
    env_->DeleteLocalRef(c);
  }
  void setStaticBoolean(const char* cls, const char* field, bool value) {
    jclass c = env_->FindClass(cls);
    ASSERT_NE(c, nullptr);
    env_->SetStaticBooleanField(c, env_->GetStaticFieldID(c, field, "Z"), value ? JNI_TRUE : JNI_FALSE);
    env_->DeleteLocalRef(c);
  }
  void setSdkType(int type) { setStaticInt("com/harbinto/Vestrel/PayManager", "sdkType", type); }
  void setFailing(bool failing) {
    setStaticBoolean("org/devedizu/kivo", "failing", failing);
    setStaticBoolean("com/harbinto/Vestrel/PayManager", "failing", failing);
  }

  // The host's side of a login: PayManager.login(first, second) in Java, which calls the
  // native call-back.
  void loginFromJava(jstring first, jstring second) {
    // Control goes from here into Java, back through the registered native and on to the script's
    // handler, all within CallStaticVoidMethod. The tests can therefore read what the handler
    // recorded as soon as this returns.
    jclass pay = env_->FindClass("com/harbinto/Vestrel/PayManager");
    ASSERT_NE(pay, nullptr);
    jmethodID login = env_->GetStaticMethodID(pay, "login", "(Ljava/lang/String;Ljava/lang/String;)V");
    env_->CallStaticVoidMethod(pay, login, first, second);
    // An exception left pending would make most further JNI calls invalid. Describing it clears it
    // too, so TearDown does not report the same one again.
    if (env_->ExceptionCheck()) {
      env_->ExceptionDescribe();
      ADD_FAILURE() << "the login threw";
    }
    env_->DeleteLocalRef(pay);
  }

  // Installs a login handler recording its arguments as one string.
  void recordLogins() {
    // select('#', ...) counts nil arguments, which the length operator on a table does not do
    // reliably. A call with "user-1", nil and "" is recorded as "string:user-1 nil string:".
    run("logins = {}\n"
        "local function show(v) return v == nil and 'nil' or type(v) .. ':' .. v end\n"
        "setPlatformLogin(function(...)\n"
        "  local a = { n = select('#', ...), ... }\n"
        "  local parts = {}\n"
        "  for i = 1, a.n do parts[i] = show(a[i]) end\n"
        "  logins[#logins + 1] = table.concat(parts, ' ')\n"
        "end)");
  }

  // Borrowed from startJvm: the fixture never destroys the machine, since later tests use it
  // again.
  JavaVM* vm_ = nullptr;
  JNIEnv* env_ = nullptr;
};

}  // namespace

#if KIVO_WITH_HOST_CLASS

TEST_F(PlatformHostTest, HostMethodsAnswerThroughTheHostClass) {
  const char* id = getDeviceId();
  ASSERT_NE(id, nullptr);
  EXPECT_STREQ(id, "device-\xc3\xa9");
  EXPECT_EQ(eval("getDeviceId()"), "string:device-\xc3\xa9");
  EXPECT_TRUE(acquireWakeLock());
  EXPECT_EQ(eval("releaseWakeLock()"), "boolean:true");
  // Neither the nil from the script nor the null from C++ may reach the host: the expected list
  // holds a single openURL entry, the one with a real address.
  run("quitConfirm() quitApplication() openURL('https://example.org/?q=\xc3\xa9&x=1') openURL(nil)");
  openURL(nullptr);
  EXPECT_EQ(joined(),
            "getDeviceId,getDeviceId,acquireWakeLock,releaseWakeLock,quitConfirm,quitApplication,"
            "openURL https://example.org/?q=\xc3\xa9&x=1");
  calls().clear();
  // A valid four-byte character is followed by bytes that are not UTF-8, the last a lead byte
  // without its continuation. Only the arrival of exactly one call is required, not how the bad
  // bytes are rendered.
  run("openURL('https://example.org/\xf0\x9f\x98\x80\xff\xfe\xc3')");
  EXPECT_EQ(calls().size(), 1u) << joined();
  EXPECT_STREQ(id, "device-\xc3\xa9");  // still valid: the frame has not ended
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(PlatformHostTest, TheSdkTypeDecidesWhetherTheScriptsOwnLoginRuns) {
  // Types 18 and 19 run the script's function first and the host's after it, while 5 and 0 go
  // straight to the host. EnterPlatform is the reverse: 18 and 19 leave the host uncalled.
  struct Case {
    int sdkType;
    const char* call;
    const char* calls;
  } cases[] = {
      {18, "OpenPlatformLogin()", "login_with_device,accountLogin"},
      {19, "OpenPlatformLogin()", "login_with_device,accountLogin"},
      {5, "OpenPlatformLogin()", "accountLogin"},
      {18, "OpenPlatformLoginout()", "logout,accountSwitch"},
      {0, "OpenPlatformLoginout()", "accountSwitch"},
      {19, "EnterPlatform()", ""},
      {18, "EnterPlatform()", ""},
      {5, "EnterPlatform()", "enterPlatform"},
  };
  run("function login_with_device() note('login_with_device') end function logout() note('logout') end");
  for (const Case& c : cases) {
    setSdkType(c.sdkType);
    EXPECT_EQ(eval("GetSdkType()"), "number:" + std::to_string(c.sdkType));
    // Drops the notes of the previous case, so that each comparison sees one call only.
    calls().clear();
    run(c.call);
    EXPECT_EQ(joined(), c.calls) << c.call << " with SDK type " << c.sdkType;
  }
}

TEST_F(PlatformHostTest, AMissingOrFailingScriptLoginStillCallsTheHost) {
  setSdkType(18);
  // With type 18 the script's login is due, but a global that is nil is skipped without an error
  // and accountLogin follows on its own.
  run("login_with_device = nil");
  run("OpenPlatformLogin()");
  EXPECT_EQ(joined(), "accountLogin");
  // An error in the script's login goes to the message handler; the host is still called.
  calls().clear();
  // The handler keeps the message in trace, where the test can look for it. The login notes itself
  // before raising, so the expected list shows that it did start.
  run("trace = nil __G__TRACKBACK__ = function(e) trace = tostring(e) return e end\n"
      "function login_with_device() note('login_with_device') error('no device id') end");
  run("OpenPlatformLogin()");
  EXPECT_EQ(joined(), "login_with_device,accountLogin");
  EXPECT_NE(eval("trace").find("no device id"), std::string::npos);
  EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(PlatformHostTest, TheLoginCallBackGivesTheScriptsBothStringsAndAnEmptyThird) {
  recordLogins();
  jstring user = env_->NewStringUTF("user-1");
  jstring empty = env_->NewStringUTF("");
  jstring clef = javaString(env_, u"\U0001D11E key");  // beyond the BMP: a surrogate pair in Java
  loginFromJava(user, empty);
  loginFromJava(empty, user);
  // A Java null and an empty Java string must look the same to the script: both arrive as nil,
  // while the third argument is an empty string in all three calls.
  loginFromJava(clef, nullptr);
  EXPECT_EQ(eval("logins[1]"), "string:string:user-1 nil string:");
  EXPECT_EQ(eval("logins[2]"), "string:nil string:user-1 string:");
  // Real UTF-8 (four bytes), not the JNI's modified UTF-8 (two three-byte surrogates).
  EXPECT_EQ(eval("logins[3]"), "string:string:\xf0\x9d\x84\x9e key nil string:");
  EXPECT_EQ(eval("#logins"), "number:3");
  EXPECT_EQ(lua_gettop(L), 0);
  for (jstring s : {user, empty, clef}) env_->DeleteLocalRef(s);
}

TEST_F(PlatformHostTest, OnlyTheLastLoginHandlerSetIsCalled) {
  // Counts are compared with this starting value because the engine may already hold other
  // handlers. Two installations may add only one, which shows that the first handler was released
  // when it was replaced.
  const int before = engine_->getHandlerCount();
  run("hits = '' setPlatformLogin(function() hits = hits .. 'first' end)");
  run("setPlatformLogin(function(account) hits = hits .. 'second:' .. account end)");
  EXPECT_EQ(engine_->getHandlerCount(), before + 1);
  jstring user = env_->NewStringUTF("u");
  loginFromJava(user, user);
  env_->DeleteLocalRef(user);
  EXPECT_EQ(eval("hits"), "string:second:u");
}

TEST_F(PlatformHostTest, AJavaExceptionIsClearedAndGivesTheDefault) {
  setFailing(true);
  EXPECT_EQ(getDeviceId(), nullptr);
  EXPECT_FALSE(env_->ExceptionCheck());
  EXPECT_FALSE(acquireWakeLock());
  EXPECT_FALSE(releaseWakeLock());
  EXPECT_EQ(GetSdkType(), 0);
  EXPECT_FALSE(env_->ExceptionCheck());
  // A thrown getSdkType counts as type 0: no script login, the host's login still called.
  run("function login_with_device() note('login_with_device') end");
  run("quitConfirm() quitApplication() openURL('u') EnterPlatform() OpenPlatformLogin() OpenPlatformLoginout()");
  EXPECT_FALSE(env_->ExceptionCheck());
  EXPECT_EQ(joined(),
            "getDeviceId,acquireWakeLock,releaseWakeLock,quitConfirm,quitApplication,openURL u,"
            "enterPlatform,accountLogin,accountSwitch");
  // Asked last because this call adds another note, which would upset the list compared above.
  EXPECT_EQ(eval("getDeviceId()"), "nil");
}

#else

// With no class to ask, the SDK type is 0, so the script's own login and logout stay uncalled as
// well and the list remains empty. The exception checks matter because a failed class lookup
// leaves an exception pending unless it is cleared.
TEST_F(PlatformHostTest, WithoutTheHostClassesEveryCallGivesItsDefault) {
  EXPECT_EQ(getDeviceId(), nullptr);
  EXPECT_FALSE(acquireWakeLock());
  EXPECT_FALSE(releaseWakeLock());
  EXPECT_EQ(GetSdkType(), 0);
  EXPECT_FALSE(env_->ExceptionCheck());
  run("function login_with_device() note('login_with_device') end function logout() note('logout') end");
  run("quitConfirm() quitApplication() openURL('https://example.org/') EnterPlatform() "
      "OpenPlatformLogin() OpenPlatformLoginout()");
  EXPECT_EQ(joined(), "");
  EXPECT_FALSE(env_->ExceptionCheck());
  EXPECT_EQ(eval("getDeviceId()"), "nil");
  EXPECT_EQ(eval("acquireWakeLock()"), "boolean:false");
}

TEST_F(PlatformHostTest, TheExportedCallBackReachesTheLoginHandler) {
  // Nothing happens without a handler.
  jstring user = env_->NewStringUTF("user-2");
  jstring empty = env_->NewStringUTF("");
  // Called as a plain C++ function, since there is no Java class here to call it. The class
  // argument is therefore null, and the call-back has to work without it.
  Java_com_harbinto_Vestrel_PayManager_toLoginSucced(env_, nullptr, user, empty);
  EXPECT_EQ(lua_gettop(L), 0);

  recordLogins();
  Java_com_harbinto_Vestrel_PayManager_toLoginSucced(env_, nullptr, user, empty);
  Java_com_harbinto_Vestrel_PayManager_toLoginSucced(env_, nullptr, nullptr, user);
  EXPECT_EQ(eval("logins[1]"), "string:string:user-2 nil string:");
  EXPECT_EQ(eval("logins[2]"), "string:nil string:user-2 string:");
  EXPECT_EQ(lua_gettop(L), 0);
  env_->DeleteLocalRef(user);
  env_->DeleteLocalRef(empty);
}

#endif
