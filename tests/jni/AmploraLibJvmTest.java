import com.korvane.melvari.AmploraLib;

import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ConcurrentLinkedQueue;

/** Drives the three native methods on a real JVM. Usage: AmploraLibJvmTest FIXTURES_DIR. */
public final class AmploraLibJvmTest {
    private static int passed = 0;
    private static int failed = 0;

    private static void check(String what, boolean ok) {
        if (ok) {
            passed++;
        } else {
            failed++;
            System.out.println("FAILED: " + what);
        }
    }

    private interface NativeCall {
        int run();
    }

    /** Runs one native call; any exception it lets out is a failure of its own. */
    private static int call(String what, NativeCall body) {
        try {
            return body.run();
        } catch (Throwable t) {
            check(what + " raised " + t, false);
            return Integer.MIN_VALUE;
        }
    }

    public static void main(String[] args) throws Exception {
        Path fixtures = Path.of(args[0]);
        Path song = fixtures.resolve("sine30_cbr128_stereo.mp3");
        AmploraLib lib = new AmploraLib();

        int beforeInit = call("EXE before init", () -> lib.AmploraEXE(song.toString()));
        check("EXE before any init runs the analysis: " + beforeInit, beforeInit > 0);

        check("first init returns 0", call("init", lib::AmploraInit) == 0);
        check("second init returns 0", call("init again", lib::AmploraInit) == 0);

        int figure = call("EXE", () -> lib.AmploraEXE(song.toString()));
        check("the same song gives the same figure after init: " + figure, figure == beforeInit);

        // The other formats of a sine of peak level 128: the level plus the format's offset.
        // FLAC decodes exactly; a lone AAC or WMA frame lacks the overlap of the one before it,
        // which on a steady tone moves a buffer's peak by up to about ten levels.
        Object[][] formats = {
            {"sine30_stereo.aac", 128 + 7, 12},
            {"sine30_stereo_16.flac", 128 + 12, 0},
            {"sine30_stereo_24.flac", 128 + 12, 0},
            {"sine30_stereo_v1.wma", 128 + 11, 12},
            {"sine30_stereo_v2.wma", 128 + 11, 12},
        };
        for (Object[] format : formats) {
            String path = fixtures.resolve((String) format[0]).toString();
            int expected = (Integer) format[1];
            int tolerance = (Integer) format[2];
            int got = call("EXE " + format[0], () -> lib.AmploraEXE(path));
            check(format[0] + " gives " + got + ", expected " + expected + " +- " + tolerance,
                  Math.abs(got - expected) <= tolerance);
        }

        check("null path gives 0", call("EXE null", () -> lib.AmploraEXE(null)) == 0);
        check("3-character path gives 0", call("EXE abc", () -> lib.AmploraEXE("abc")) == 0);
        for (String path : new String[] {"song.m4a", "song.ogg", "song.wav", "a.ac", "song.mp3 "}) {
            check("unsupported " + path + " gives 0", call("EXE " + path, () -> lib.AmploraEXE(path)) == 0);
        }
        check("missing file gives 0",
              call("EXE missing", () -> lib.AmploraEXE(fixtures.resolve("missing.mp3").toString())) == 0);

        // A song whose name holds characters beyond the Basic Multilingual Plane.
        Path dir = Files.createTempDirectory("amplora-jvm");
        Path emoji = dir.resolve("\uD83C\uDFB5 caf\u00e9 \uD83D\uDE00.mp3");
        Files.copy(song, emoji, StandardCopyOption.REPLACE_EXISTING);
        int emojiFigure = call("EXE emoji", () -> lib.AmploraEXE(emoji.toString()));
        check("emoji path gives the song's figure: " + emojiFigure, emojiFigure == figure);
        check("unpaired surrogate gives 0",
              call("EXE surrogate", () -> lib.AmploraEXE(dir + "/\uD83C.mp3")) == 0);
        Files.delete(emoji);
        Files.delete(dir);

        // Overlapping calls: each is either refused (0) or gives the figure, never both at once.
        ConcurrentLinkedQueue<Integer> results = new ConcurrentLinkedQueue<>();
        List<Thread> threads = new ArrayList<>();
        for (int t = 0; t < 4; t++) {
            Thread thread = new Thread(() -> {
                for (int i = 0; i < 3; i++) results.add(call("EXE threaded", () -> lib.AmploraEXE(song.toString())));
            });
            threads.add(thread);
            thread.start();
        }
        for (Thread thread : threads) thread.join();
        boolean allKnown = results.stream().allMatch(r -> r == 0 || r == figure);
        check("overlapping calls give 0 or the figure: " + results, allKnown && results.size() == 12);
        check("at least one overlapping call is analysed", results.contains(figure));

        check("first release returns 0", call("release", lib::AmploraRelease) == 0);
        check("second release returns 0", call("release again", lib::AmploraRelease) == 0);

        System.out.println(passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }
}
