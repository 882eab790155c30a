#pragma once
// The account platform: its SDK type, login, logout/switch and user centre, and the login
// call-back the host makes when its SDK has logged an account in. Script-visible as global
// functions of the same names. Main thread only: the host must make the call-back on the GL
// thread, since it calls into the scripts.
#include <jni.h>

// The host's account-SDK type; 0 when the host cannot say.
int GetSdkType();
// True for the SDK types whose login is the game's own device login, driven by the scripts.
bool usesDeviceLogin(int sdkType);

// The host's user centre; nothing for a device-login SDK.
void EnterPlatform();
// Login: a device-login SDK first runs the script's "login_with_device"; then the host's
// "accountLogin" in every case.
void OpenPlatformLogin();
// Logout / account switch: a device-login SDK first runs the script's "logout"; then the
// host's "accountSwitch" in every case.
void OpenPlatformLoginout();
// Keeps handler as the login handler (owning it); a previous one is released first.
void setPlatformLogin(int handler);
// The current login handler, 0 when none.
int getPlatformLoginHandler();

extern "C" {
// The host's login call-back: calls the login handler with (first, second, ""), an empty
// Java string arriving as nil. Nothing happens without a handler.
__attribute__((visibility("default"))) void JNICALL
Java_com_harbinto_Vestrel_PayManager_toLoginSucced(JNIEnv* env, jobject thiz, jstring first, jstring second);
}
