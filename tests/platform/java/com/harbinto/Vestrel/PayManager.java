package com.harbinto.Vestrel;

// Account-SDK manager stand-in for the platform tests.
public class PayManager {
    public static int sdkType = 0;
    public static boolean failing = false;

    public static int getSdkType() {
        if (failing) throw new IllegalStateException("getSdkType fails on purpose");
        return sdkType;
    }

    public native void toLoginSucced(String first, String second);

    // The host's side of a login: Java calls the native call-back.
    public static void login(String first, String second) {
        new PayManager().toLoginSucced(first, second);
    }
}
