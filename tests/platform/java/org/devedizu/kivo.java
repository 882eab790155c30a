package org.devedizu;

// Host class stand-in for the platform tests: every call is noted (through a native the test
// registers) and, with failing set, throws after noting.
public class kivo {
    public static boolean failing = false;
    public static String deviceId = "device-\u00e9";

    static native void note(String what);

    private static void called(String what) {
        note(what);
        if (failing) throw new IllegalStateException(what + " fails on purpose");
    }

    public static String getDeviceId() { called("getDeviceId"); return deviceId; }
    public static boolean acquireWakeLock() { called("acquireWakeLock"); return true; }
    public static boolean releaseWakeLock() { called("releaseWakeLock"); return true; }
    public static void quitConfirm() { called("quitConfirm"); }
    public static void quitApplication() { called("quitApplication"); }
    public static void openURL(String url) { called("openURL " + url); }
    public static void enterPlatform() { called("enterPlatform"); }
    public static void accountLogin() { called("accountLogin"); }
    public static void accountSwitch() { called("accountSwitch"); }
}
