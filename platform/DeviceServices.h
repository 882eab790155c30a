#pragma once
// Device and host services for the scripts, each a global function of the same name. The
// host-backed ones call a static method of the host class and return their default when the
// method cannot be called; the others have nothing to ask on this platform and return fixed
// empty values, so that scripts written for every platform run unchanged.

// --- host-backed ---
// The device id, valid until the end of the current frame (an autoreleased engine string);
// nullptr when the host has none.
const char* getDeviceId();
bool acquireWakeLock();
bool releaseWakeLock();
void quitConfirm();       // the host asks the user whether to quit
void quitApplication();
void openURL(const char* url);  // nothing for a null url

// --- fixed on this platform ---
const char* getdeviceUniqueID();  // the nullptr ones arrive in scripts as nil
const char* getMAC();
const char* getidfa();
const char* getIMEI();
const char* getIMSI();
const char* getUUID();
const char* getNetworkType();
const char* getOSVersion();
const char* getResolution();
const char* getUA();
const char* getMetaData(const char* key);
const char* platformusername();  // ""
const char* platformuid();       // ""
const char* getWin32QueryPerformanceCounter();                       // ""
const char* getWin32CounterTime(const char* start, const char* end);  // ""
bool userActivity();
bool isETC1Supported();
int getMem();
int getPeakMem();
void setQombGameUserId(const char* userId);
void Updateipa(const char* url);
void useConsole();
void createLocalNotification(double id, double delay, double repeat, double badge, const char* title,
                             const char* body);
void releaseLocalNotification(const char* key);
void releaseAllLocalNotification();

// --- resource version: a text the scripts keep here; empty until set ---
void setResourceVersion(const char* version);  // a null version is ignored
const char* getResourceVersion();
