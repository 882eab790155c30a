// Device and platform services without a Java VM: the fixed values of this platform, every
// host call's default, the device-login rule and the resource version.
#include <string>

#include "engine/jni/JavaHost.h"
#include "platform/DeviceServices.h"
#include "platform/PlatformLogin.h"
#include "tests/platform/PlatformScriptTest.h"

using DeviceServicesTest = PlatformScriptTest;

// Results read "type:value", so "string:" is an empty string and differs from "nil". Assigning a
// call that returns nothing would also give nil, which is why those calls are counted with
// select('#', ...).
TEST_F(DeviceServicesTest, FunctionsWithoutHostBehaviourGiveTheirFixedValues) {
  struct Case {
    const char* call;
    const char* result;
  } cases[] = {
      {"getdeviceUniqueID()", "nil"}, {"getMAC()", "nil"}, {"getidfa()", "nil"}, {"getIMEI()", "nil"},
      {"getIMSI()", "nil"}, {"getUUID()", "nil"}, {"getNetworkType()", "nil"}, {"getOSVersion()", "nil"},
      {"getResolution()", "nil"}, {"getUA()", "nil"}, {"getMetaData('channel')", "nil"},
      {"platformusername()", "string:"}, {"platformuid()", "string:"},
      {"getWin32QueryPerformanceCounter()", "string:"}, {"getWin32CounterTime('1', '2')", "string:"},
      {"userActivity()", "boolean:false"}, {"isETC1Supported()", "boolean:false"},
      {"getMem()", "number:0"}, {"getPeakMem()", "number:0"},
      // Those returning nothing return no value at all.
      {"select('#', setQombGameUserId('u1'))", "number:0"}, {"select('#', Updateipa('x'))", "number:0"},
      {"select('#', useConsole())", "number:0"},
      {"select('#', createLocalNotification(1, 2, 3, 4, 'title', 'body'))", "number:0"},
      {"select('#', releaseLocalNotification('k'))", "number:0"},
      {"select('#', releaseAllLocalNotification())", "number:0"},
  };
  for (const Case& c : cases) EXPECT_EQ(eval(c.call), c.result) << c.call;
  // A word where the fourth number belongs is refused with an error that names the function.
  EXPECT_NE(errorOf("createLocalNotification(1, 2, 3, 'four', 'title', 'body')").find("createLocalNotification"),
            std::string::npos);
}

TEST_F(DeviceServicesTest, WithoutAVirtualMachineEveryHostCallGivesItsDefault) {
  // The VM is cleared explicitly, so the defaults below do not depend on one set earlier. They are
  // checked from C++ and again through the bindings, where the null device id becomes nil.
  engine::JavaHost::setJavaVM(nullptr);
  EXPECT_EQ(getDeviceId(), nullptr);
  EXPECT_FALSE(acquireWakeLock());
  EXPECT_FALSE(releaseWakeLock());
  EXPECT_EQ(GetSdkType(), 0);
  EXPECT_EQ(eval("getDeviceId()"), "nil");
  EXPECT_EQ(eval("GetSdkType()"), "number:0");
  EXPECT_EQ(eval("acquireWakeLock()"), "boolean:false");
  // SDK type 0 is no device login: the script's login and logout are not called.
  run("called = {} function login_with_device() called[#called + 1] = 'login' end "
      "function logout() called[#called + 1] = 'logout' end");
  // These calls must also get through without a script error, openURL(nil) included. Any login or
  // logout would add an entry to "called".
  run("quitConfirm() quitApplication() openURL('https://example.org/') openURL(nil) "
      "EnterPlatform() OpenPlatformLogin() OpenPlatformLoginout()");
  EXPECT_EQ(eval("#called"), "number:0");
  // The two stubs are globals of the script state, so they are removed once the test is done with
  // them.
  run("login_with_device = nil logout = nil");
}

// 17 and 20 are the nearest types on either side of the accepted pair.
TEST_F(DeviceServicesTest, OnlySdkTypes18And19UseTheDeviceLogin) {
  for (int type : {-1, 0, 5, 17, 20, 31}) EXPECT_FALSE(usesDeviceLogin(type)) << type;
  for (int type : {18, 19}) EXPECT_TRUE(usesDeviceLogin(type)) << type;
}

// Each registration gets a new, higher handler id, while the count grows by one in total: starting
// from n, two calls leave n + 1, not n + 2.
TEST_F(DeviceServicesTest, SettingTheLoginHandlerAgainReleasesThePreviousOne) {
  const int before = engine_->getHandlerCount();
  run("setPlatformLogin(function() end)");
  const int first = getPlatformLoginHandler();
  EXPECT_GT(first, 0);
  run("setPlatformLogin(function() end)");
  EXPECT_GT(getPlatformLoginHandler(), first);
  EXPECT_EQ(engine_->getHandlerCount(), before + 1);
  EXPECT_EQ(engine_->getLuaStack()->executeFunctionByHandler(first, 0), 0);  // gone
  EXPECT_NE(errorOf("setPlatformLogin(nil)").find("setPlatformLogin"), std::string::npos);
  // Handler 0 stands for none: it releases the second function and registers nothing, which brings
  // the count back to its start.
  setPlatformLogin(0);
  EXPECT_EQ(engine_->getHandlerCount(), before);
}

// Nil from Lua and a null pointer from C++ both leave the stored version alone, whereas an empty
// string is a value and replaces it. The last call thus also puts back the empty version the test
// began with.
TEST_F(DeviceServicesTest, ResourceVersionIsKeptUntilReplacedAndIgnoresNil) {
  EXPECT_EQ(eval("getResourceVersion()"), "string:");
  run("setResourceVersion('1.4.2')");
  EXPECT_EQ(eval("getResourceVersion()"), "string:1.4.2");
  run("setResourceVersion(nil)");
  setResourceVersion(nullptr);
  EXPECT_STREQ(getResourceVersion(), "1.4.2");
  run("setResourceVersion('')");
  EXPECT_EQ(eval("getResourceVersion()"), "string:");
}
