package org.devedizu;

// Stand-in of the host application's static methods, for the host-call tests.
public class kivo {
    public static int getVersionCode() {
        return 20361;
    }

    public static String getPackageName() {
        return "org.devedizu.kivo.test";
    }
}
