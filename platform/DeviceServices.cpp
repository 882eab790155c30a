/*
 * Answers the scripts' questions about the device and forwards their requests to the host
 * application through the static-call helpers. A device id travels from the host into an
 * autoreleased engine object, so the caller gets a plain pointer with nothing to free. The
 * resource version does not involve the host: it lives in one process-wide string that its setter
 * and getter share.
 */
#include "platform/DeviceServices.h"

#include <string>

#include "engine/Object.h"
#include "platform/HostCall.h"

namespace {

// Text handed out until the end of the frame, when the autorelease pool drains.
class FrameString : public engine::Object {
 public:
  // The returned pointer points into m_strText and dies with the object when the pool lets go of
  // it, so a caller that needs the text longer must copy it.
  static const char* create(std::string text) {
    FrameString* s = new FrameString(std::move(text));
    s->autorelease();
    return s->m_strText.c_str();
  }

 private:
  explicit FrameString(std::string text) : m_strText(std::move(text)) {}
  std::string m_strText;
};

// Created on first use and not deleted, so no static destructor can take the text away while the
// process exits.
std::string& resourceVersion() {
  static std::string* version = new std::string();
  return *version;
}

}  // namespace

const char* getDeviceId() {
  std::string id;
  if (!platform::callStaticString(platform::kHostClass, "getDeviceId", id)) return nullptr;
  return FrameString::create(std::move(id));
}

// False is also the default for a missing or throwing method, so it does not tell whether the host
// was reached.
bool acquireWakeLock() { return platform::callStaticBoolean(platform::kHostClass, "acquireWakeLock", false); }
bool releaseWakeLock() { return platform::callStaticBoolean(platform::kHostClass, "releaseWakeLock", false); }
void quitConfirm() { platform::callStaticVoid(platform::kHostClass, "quitConfirm"); }
void quitApplication() { platform::callStaticVoid(platform::kHostClass, "quitApplication"); }

void openURL(const char* url) {
  if (!url) return;
  platform::callStaticVoidWithString(platform::kHostClass, "openURL", url);
}

const char* getdeviceUniqueID() { return nullptr; }
const char* getMAC() { return nullptr; }
const char* getidfa() { return nullptr; }
const char* getIMEI() { return nullptr; }
const char* getIMSI() { return nullptr; }
const char* getUUID() { return nullptr; }
const char* getNetworkType() { return nullptr; }
const char* getOSVersion() { return nullptr; }
const char* getResolution() { return nullptr; }
const char* getUA() { return nullptr; }
const char* getMetaData(const char*) { return nullptr; }
const char* platformusername() { return ""; }
const char* platformuid() { return ""; }
const char* getWin32QueryPerformanceCounter() { return ""; }
const char* getWin32CounterTime(const char*, const char*) { return ""; }
bool userActivity() { return false; }
bool isETC1Supported() { return false; }
int getMem() { return 0; }
int getPeakMem() { return 0; }
void setQombGameUserId(const char*) {}
void Updateipa(const char*) {}
void useConsole() {}
void createLocalNotification(double, double, double, double, const char*, const char*) {}
void releaseLocalNotification(const char*) {}
void releaseAllLocalNotification() {}

void setResourceVersion(const char* version) {
  if (version) resourceVersion() = version;
}

// Points into the stored string, so a later setResourceVersion can make an earlier result stale.
const char* getResourceVersion() { return resourceVersion().c_str(); }
