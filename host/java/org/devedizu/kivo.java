package org.devedizu;

// Desktop stand-in of the host application's static methods (the player's --jvm). Values can
// be set with -D system properties through KIVO_JVM_OPTIONS.
public class kivo {
    public static int getVersionCode() {
        return Integer.getInteger("kivo.versionCode", 1);
    }

    public static String getPackageName() {
        return System.getProperty("kivo.packageName", "org.devedizu.kivo.desktop");
    }

    public static String getDeviceId() {
        return System.getProperty("kivo.deviceId", "desktop-device");
    }

    public static boolean acquireWakeLock() {
        return true;
    }

    public static boolean releaseWakeLock() {
        return true;
    }

    public static void quitConfirm() {
        System.out.println("[host] quitConfirm");
    }

    public static void quitApplication() {
        System.out.println("[host] quitApplication");
    }

    public static void openURL(String url) {
        System.out.println("[host] openURL " + url);
    }

    public static void enterPlatform() {
        System.out.println("[host] enterPlatform");
    }

    // The account platform answers a login at once on the desktop.
    public static void accountLogin() {
        System.out.println("[host] accountLogin");
        com.harbinto.Vestrel.PayManager.loginSucceeded(
            System.getProperty("kivo.login.first", "desktop-user"),
            System.getProperty("kivo.login.second", "desktop-token"));
    }

    public static void accountSwitch() {
        System.out.println("[host] accountSwitch");
    }
}
