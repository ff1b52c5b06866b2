package com.korvane.melvari;

/**
 * The loudness analysis of the native library libAmploraLib.so.
 *
 * <p>Call {@link #AmploraInit()} once, {@link #AmploraEXE(String)} once per song, and
 * {@link #AmploraRelease()} at the end. None of them throws; failures give 0.
 */
public class AmploraLib {
    static {
        System.loadLibrary("AmploraLib");
    }

    /** Starts the decoder libraries; a second call starts nothing. Returns 0. */
    public native int AmploraInit();

    /** Shuts the decoder libraries down; without a preceding AmploraInit it does nothing. Returns 0. */
    public native int AmploraRelease();

    /**
     * The loudness figure of the MP3, AAC, FLAC or WMA file at {@code filename} (chosen by the
     * last three characters of the path), or 0 when it cannot be analysed, the path is null, or
     * another analysis is running.
     */
    public native int AmploraEXE(String filename);
}
