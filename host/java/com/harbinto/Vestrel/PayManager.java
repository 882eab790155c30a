package com.harbinto.Vestrel;

// Desktop stand-in of the account SDK's manager: its type (-Dkivo.sdkType, the player's
// --sdk-type), the account the player was given (--login), and the native login call-back.
public class PayManager {
    private static String account;
    private static String session;

    public static int getSdkType() {
        return Integer.getInteger("kivo.sdkType", 0);
    }

    // Set by the player; the strings are secrets and are never printed.
    public static synchronized void setAccount(String first, String second) {
        account = first;
        session = second;
    }

    public native void toLoginSucced(String first, String second);

    // A login that succeeds at the next frame with the player's account.
    public static void completeLoginLater() {
        final String first, second;
        synchronized (PayManager.class) {
            first = account;
            second = session;
        }
        if (first == null) {
            System.out.println("[host] no account to log in: start the player with --login USER:SESSION");
            return;
        }
        org.devedizu.kivo.runOnGLThread(() -> loginSucceeded(first, second));
    }

    public static void loginSucceeded(String first, String second) {
        try {
            new PayManager().toLoginSucced(first, second);
            System.out.println("[host] login call-back made");
        } catch (UnsatisfiedLinkError e) {
            System.out.println("[host] no login call-back in this build");
        }
    }
}
