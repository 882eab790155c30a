package org.devedizu;

import java.io.File;
import java.net.NetworkInterface;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.security.MessageDigest;
import java.util.Collections;
import java.util.Locale;
import java.util.concurrent.ConcurrentLinkedQueue;

// Desktop stand-in of the host application's static methods (the player's --jvm): device
// queries answered from this machine, URLs opened with the desktop's opener, quitting the
// player, and an account platform whose login completes with the account given to the player.
// Values can be overridden with -D system properties through KIVO_JVM_OPTIONS.
public class kivo {
    // Natives the player registers when it starts the VM.
    private static native void quitPlayer();
    private static native void wakeGLThread();

    private static final ConcurrentLinkedQueue<Runnable> glTasks = new ConcurrentLinkedQueue<>();
    private static boolean wakeLockHeld;

    static {
        System.out.println("[host] desktop device: " + getDeviceModel() + ", " + getOSVersion()
            + ", network " + getNetworkType() + ", " + getFreeMemory() + " MB free");
    }

    public static int getVersionCode() {
        return Integer.getInteger("kivo.versionCode", 1);
    }

    public static String getPackageName() {
        return System.getProperty("kivo.packageName", "org.devedizu.kivo.desktop");
    }

    // A stable id of this machine that does not reveal its machine id: a digest of it.
    public static String getDeviceId() {
        String fixed = System.getProperty("kivo.deviceId");
        if (fixed != null) return fixed;
        String seed = readFirstLine("/etc/machine-id");
        if (seed == null) seed = readFirstLine("/var/lib/dbus/machine-id");
        if (seed == null) seed = getDeviceModel() + "/" + System.getProperty("user.name", "");
        try {
            byte[] d = MessageDigest.getInstance("SHA-256")
                .digest(("kivo-device:" + seed).getBytes(StandardCharsets.UTF_8));
            StringBuilder hex = new StringBuilder("desktop-");
            for (int i = 0; i < 8; i++) hex.append(String.format("%02x", d[i]));
            return hex.toString();
        } catch (java.security.NoSuchAlgorithmException e) {
            return "desktop-device";
        }
    }

    // --- what a phone host would report about the device ---

    public static String getDeviceModel() {
        String m = System.getProperty("kivo.deviceModel");
        if (m != null) return m;
        String vendor = readFirstLine("/sys/class/dmi/id/sys_vendor");
        String product = readFirstLine("/sys/class/dmi/id/product_name");
        if (product != null && !product.isEmpty())
            return (vendor != null && !vendor.isEmpty() ? vendor + " " : "") + product;
        return "desktop " + System.getProperty("os.arch", "?");
    }

    public static String getOSVersion() {
        return System.getProperty("kivo.osVersion",
            System.getProperty("os.name", "?") + " " + System.getProperty("os.version", "?"));
    }

    // "wifi" for a wireless interface that is up, "ethernet" for another one, "none" without.
    public static String getNetworkType() {
        String fixed = System.getProperty("kivo.networkType");
        if (fixed != null) return fixed;
        String type = "none";
        try {
            for (NetworkInterface n : Collections.list(NetworkInterface.getNetworkInterfaces())) {
                if (!n.isUp() || n.isLoopback() || n.isVirtual()) continue;
                if (new File("/sys/class/net/" + n.getName() + "/wireless").exists()) return "wifi";
                type = "ethernet";
            }
        } catch (Exception e) {
            return "none";
        }
        return type;
    }

    // Available memory in megabytes (MemAvailable of /proc/meminfo, else the VM's free heap).
    public static int getFreeMemory() {
        try {
            for (String line : Files.readAllLines(Paths.get("/proc/meminfo"))) {
                if (line.startsWith("MemAvailable:")) {
                    String kb = line.substring(13).trim().split("\\s+")[0];
                    return (int) (Long.parseLong(kb) / 1024);
                }
            }
        } catch (Exception e) {
            // fall through
        }
        return (int) (Runtime.getRuntime().freeMemory() >> 20);
    }

    // --- the rest of the host's methods ---

    public static boolean acquireWakeLock() {
        if (!wakeLockHeld) System.out.println("[host] wake lock acquired");
        wakeLockHeld = true;
        return true;
    }

    public static boolean releaseWakeLock() {
        if (wakeLockHeld) System.out.println("[host] wake lock released");
        wakeLockHeld = false;
        return true;
    }

    // There is nobody to ask on a headless desktop: -Dkivo.quitConfirm=yes answers yes.
    public static void quitConfirm() {
        boolean yes = "yes".equalsIgnoreCase(System.getProperty("kivo.quitConfirm", "no"));
        System.out.println("[host] quitConfirm: " + (yes ? "yes" : "no (-Dkivo.quitConfirm=yes quits)"));
        if (yes) quitApplication();
    }

    public static void quitApplication() {
        System.out.println("[host] quitApplication");
        try {
            quitPlayer();
        } catch (UnsatisfiedLinkError e) {
            System.out.println("[host] no player to quit");
        }
    }

    // Opens a URL with the desktop's opener (xdg-open, or -Dkivo.urlOpener), run
    // directly with the URL as its one argument: no shell sees it. Without an opener the URL
    // is only logged.
    public static void openURL(String url) {
        if (url == null) return;
        // A URL starts with its scheme; anything else (a path, an option) is refused. The rest is
        // left as the scripts wrote it, as a phone's browser would take it.
        if (!url.matches("(?s)[A-Za-z][A-Za-z0-9+.-]*:.*")) {
            System.out.println("[host] openURL: not a URL: " + url);
            return;
        }
        String opener = findOpener();
        if (opener == null) {
            System.out.println("[host] openURL " + url + " (no desktop opener)");
            return;
        }
        try {
            new ProcessBuilder(opener, url)
                .redirectOutput(ProcessBuilder.Redirect.DISCARD)
                .redirectError(ProcessBuilder.Redirect.DISCARD)
                .start();
            System.out.println("[host] openURL " + url);
        } catch (java.io.IOException e) {
            System.out.println("[host] openURL " + url + " failed: " + e.getMessage());
        }
    }

    public static void enterPlatform() {
        System.out.println("[host] enterPlatform: the desktop has no user centre");
    }

    // The desktop account platform logs the player's account in (--login USER:SESSION); like
    // a real SDK it answers later, on the GL thread, not from inside this call.
    public static void accountLogin() {
        System.out.println("[host] accountLogin");
        com.harbinto.Vestrel.PayManager.completeLoginLater();
    }

    public static void accountSwitch() {
        System.out.println("[host] accountSwitch");
        com.harbinto.Vestrel.PayManager.completeLoginLater();
    }

    // Runs task on the GL thread at the player's next frame.
    public static void runOnGLThread(Runnable task) {
        glTasks.add(task);
        try {
            wakeGLThread();
        } catch (UnsatisfiedLinkError e) {
            glTasks.remove(task);
            System.out.println("[host] no GL thread to run on");
        }
    }

    // Called by the player on the GL thread.
    public static void runGLThreadTasks() {
        for (Runnable t; (t = glTasks.poll()) != null;) {
            try {
                t.run();
            } catch (RuntimeException e) {
                System.out.println("[host] GL thread task failed: " + e);
            }
        }
    }

    private static String findOpener() {
        String configured = System.getProperty("kivo.urlOpener");
        if (configured != null) return configured.isEmpty() ? null : configured;
        String path = System.getenv("PATH");
        if (path == null) return null;
        for (String dir : path.split(File.pathSeparator)) {
            if (dir.isEmpty()) continue;
            File f = new File(dir, "xdg-open");
            if (f.isFile() && f.canExecute()) return f.getPath();
        }
        return null;
    }

    private static String readFirstLine(String file) {
        try {
            for (String line : Files.readAllLines(Paths.get(file))) {
                String t = line.trim();
                if (!t.isEmpty()) return t;
            }
        } catch (Exception e) {
            // absent or unreadable
        }
        return null;
    }
}
