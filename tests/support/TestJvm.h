#pragma once
// One embedded Java VM for a test program, with the given class path; signals stay the
// process's own (-Xrs). Null when the VM cannot be made.
#include <jni.h>

#include <string>

namespace kivotest {

inline JavaVM* createTestJvm(const std::string& classPath, JNIEnv** envOut = nullptr) {
  std::string option = "-Djava.class.path=" + classPath;
  JavaVMOption options[2];
  options[0].optionString = const_cast<char*>(option.c_str());
  options[1].optionString = const_cast<char*>("-Xrs");  // leave the process's signals alone
  JavaVMInitArgs args;
  args.version = JNI_VERSION_1_8;
  args.nOptions = 2;
  args.options = options;
  args.ignoreUnrecognized = JNI_FALSE;
  JavaVM* vm = nullptr;
  JNIEnv* env = nullptr;
  if (JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) return nullptr;
  if (envOut) *envOut = env;
  return vm;
}

}  // namespace kivotest
