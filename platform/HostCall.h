#pragma once
// Static methods of the host application's Java classes, called through the engine's JNI
// support. Each looks the method up by class, name and signature; when the lookup fails
// (no virtual machine, no class, no such method) it returns the default without calling
// anything. A Java exception thrown by the method is cleared and also gives the default.
#include <string>

namespace platform {

// The host application's class and its account-SDK manager.
extern const char* const kHostClass;         // "org/devedizu/kivo"
extern const char* const kPayManagerClass;   // "com/harbinto/Vestrel/PayManager"

void callStaticVoid(const char* className, const char* method);
// "(Ljava/lang/String;)V" with the text as a new modified-UTF-8 Java string.
void callStaticVoidWithString(const char* className, const char* method, const char* text);
bool callStaticBoolean(const char* className, const char* method, bool def);
int callStaticInt(const char* className, const char* method, int def);
// "()Ljava/lang/String;": false (result untouched) when missing, failed or null.
bool callStaticString(const char* className, const char* method, std::string& result);

}  // namespace platform
