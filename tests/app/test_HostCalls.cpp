// Host calls through a real embedded JVM: with the host class on the class path the version
// code and package name come from Java; without it every call gives its default.
#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <thread>

#include "app/HostCalls.h"
#include "app/NativeInit.h"
#include "engine/jni/JavaHost.h"
#include "tests/support/TestJvm.h"

namespace {

JavaVM* startJvm() {
  static JavaVM* vm = kivotest::createTestJvm(KIVO_HOST_CLASS_PATH);
  return vm;
}

}  // namespace

#if !KIVO_WITH_HOST_CLASS
TEST(HostCalls, WithoutAVirtualMachineEveryCallGivesItsDefault) {
  engine::JavaHost::setJavaVM(nullptr);
  engine::JniMethodInfo info;
  EXPECT_FALSE(engine::JavaHost::getStaticMethodInfo(info, "org/devedizu/kivo", "getVersionCode", "()I"));
  EXPECT_EQ(getPackageVersion(), 0);
  EXPECT_EQ(getPackageName(), "");
  EXPECT_EQ(getPlatform(), "android");
}
#endif

#if KIVO_WITH_HOST_CLASS
#define HOST_CALL_CASE PackageVersionFromTheHostClass
#else
#define HOST_CALL_CASE WithoutTheHostClassPackageVersionIsZero
#endif
TEST(HostCalls, HOST_CALL_CASE) {
  JavaVM* vm = startJvm();
  ASSERT_NE(vm, nullptr);
  EXPECT_EQ(JNI_OnLoad(vm, nullptr), 0x10004);
  EXPECT_EQ(engine::JavaHost::getJavaVM(), vm);
#if KIVO_WITH_HOST_CLASS
  EXPECT_EQ(getPackageVersion(), 20361);
  EXPECT_EQ(getPackageName(), "org.devedizu.kivo.test");
  // A thread of our own is attached on demand.
  int fromThread = -1;
  std::thread([&] { fromThread = getPackageVersion(); }).join();
  EXPECT_EQ(fromThread, 20361);
  // A lookup with the wrong signature fails cleanly and leaves no pending exception.
  engine::JniMethodInfo info;
  EXPECT_FALSE(engine::JavaHost::getStaticMethodInfo(info, "org/devedizu/kivo", "getVersionCode", "()J"));
  EXPECT_FALSE(engine::JavaHost::getEnv()->ExceptionCheck());
#else
  EXPECT_EQ(getPackageVersion(), 0);
  EXPECT_EQ(getPackageName(), "");
  EXPECT_FALSE(engine::JavaHost::getEnv()->ExceptionCheck());
#endif
}
