package com.harbinto.Vestrel;

// Desktop stand-in of the account SDK's manager: its type, and the native login call-back.
public class PayManager {
    public static int getSdkType() {
        return Integer.getInteger("kivo.sdkType", 0);
    }

    public native void toLoginSucced(String first, String second);

    public static void loginSucceeded(String first, String second) {
        try {
            new PayManager().toLoginSucced(first, second);
        } catch (UnsatisfiedLinkError e) {
            System.out.println("[host] no login call-back in this build");
        }
    }
}
