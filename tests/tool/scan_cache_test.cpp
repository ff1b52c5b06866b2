// The cache's line check, its key and the files it refuses to use.
#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "gain_result_json.h"
#include "scan_cache.h"

namespace amplora::cli {
namespace {

// The members that many lines of the table share, without the braces and the path: a case puts the
// path in front and closes the object. The size 48 and the time -5 are also what the test of long
// lines looks up.
const std::string kLoudness =
    R"("size":48,"mtime_ns":-5,"loudness":140,"format":"flac","status":"ok")";

TEST(CacheLine, KeepsOnlyRecordsTheAnalysisCanGive) {
    struct Case {
        std::string line;
        bool kept;
    };
    // The first two lines show that a loudness record may leave its command out. Further down, 5.0
    // is refused although it equals 5, as the figure must be written as a whole number, and the
    // size of twenty nines does not fit in 64 bits. A member that does not belong to the record's
    // command refuses the line; it is not passed over. The hex 2f6d2fff2e6d7033 is "/m/", the byte
    // FF and ".mp3", whose text has U+FFFD in place of that byte, so it cannot go with "/m/x.mp3".
    const Case cases[] = {
        {R"({"file":"/m/a.flac",)" + kLoudness + "}", true},
        {R"({"file":"/m/a.flac","command":"loudness",)" + kLoudness + "}", true},
        {R"({"file":"/m/a.mp3","size":0,"mtime_ns":1,"loudness":0,"format":"mp3","status":"no-figure"})",
         true},
        {R"({"file":"/m/a.mp3","size":1,"mtime_ns":1,"loudness":268,"format":"mp3","status":"ok"})",
         true},
        // No figure of the analysis lies outside 0..268, and the status must agree with it.
        {R"({"file":"/m/a.mp3","size":1,"mtime_ns":1,"loudness":269,"format":"mp3","status":"ok"})",
         false},
        {R"({"file":"/m/a.mp3","size":1,"mtime_ns":1,"loudness":999,"format":"mp3","status":"ok"})",
         false},
        {R"({"file":"/m/a.mp3","size":1,"mtime_ns":1,"loudness":-1,"format":"mp3","status":"no-figure"})",
         false},
        {R"({"file":"/m/a.mp3","size":1,"mtime_ns":1,"loudness":0,"format":"mp3","status":"ok"})",
         false},
        {R"({"file":"/m/a.mp3","size":1,"mtime_ns":1,"loudness":5,"format":"mp3","status":"no-figure"})",
         false},
        {R"({"file":"/m/a.mp3","size":1,"mtime_ns":1,"loudness":5,"format":"mp3","status":"error"})",
         false},
        {R"({"file":"/m/a.mp3","size":1,"mtime_ns":1,"loudness":5,"format":"ogg","status":"ok"})",
         false},
        {R"({"file":"/m/a.mp3","size":1,"mtime_ns":1,"loudness":5.0,"format":"mp3","status":"ok"})",
         false},
        {R"({"file":"/m/a.mp3","size":-1,"mtime_ns":1,"loudness":5,"format":"mp3","status":"ok"})",
         false},
        {R"({"file":"/m/a.mp3","size":99999999999999999999,"mtime_ns":1,"loudness":5,"format":"mp3","status":"ok"})",
         false},
        {R"({"file":"/m/a.mp3","size":"1","mtime_ns":1,"loudness":5,"format":"mp3","status":"ok"})",
         false},
        {R"({"file":"/m/a.mp3","mtime_ns":1,"loudness":5,"format":"mp3","status":"ok"})", false},
        {R"({"file":{"nested":1},)" + kLoudness + "}", false},
        {R"({"file":"",)" + kLoudness + "}", false},
        {R"({"file":"/m/a.flac","extra":1,)" + kLoudness + "}", false},
        {R"({"file":"/m/a.flac","command":"other",)" + kLoudness + "}", false},
        {R"({"file":"/m/a.flac","mode":"fast",)" + kLoudness + "}", false},
        {R"({"file":"/m/a.flac","detail":{},)" + kLoudness + "}", false},
        // A gain record: its mode and its detail object, of the members gain writes alone
        // (cache_record_test.cpp holds the members to what gain writes).
        {R"({"file":"/m/a.ogg","command":"gain","mode":"full","size":1,"mtime_ns":1,"format":"ogg","status":"ok","detail":{"lufs":-9.5}})",
         false},
        {R"({"file":"/m/a.ogg","command":"gain","mode":"slow","size":1,"mtime_ns":1,"format":"ogg","status":"ok","detail":{}})",
         false},
        {R"({"file":"/m/a.ogg","command":"gain","mode":"fast","size":1,"mtime_ns":1,"format":"ogg","status":"ok"})",
         false},
        {R"({"file":"/m/a.ogg","command":"gain","mode":"fast","size":1,"mtime_ns":1,"format":"ogg","status":"ok","detail":[1]})",
         false},
        // The exact bytes of a path that is not UTF-8, which must agree with its text.
        {R"({"file":"/m/\ufffd.mp3","file_hex":"2f6d2fff2e6d7033",)" + kLoudness + "}", true},
        {R"({"file":"/m/x.mp3","file_hex":"2f6d2fff2e6d7033",)" + kLoudness + "}", false},
        {R"({"file":"/m/\ufffd.mp3","file_hex":"2f6d2fff2e6d703",)" + kLoudness + "}", false},
        {R"({"file":"/m/\ufffd.mp3","file_hex":"2F6D2FFF2E6D7033",)" + kLoudness + "}", false},
        // Torn, run together, not an object, raw bytes that are not UTF-8.
        {"", false},
        {R"({"file":"/m/a.flac","size":48)", false},
        {R"({"file":"/m/a.flac",)" + kLoudness + "}{}", false},
        {R"(["/m/a.flac"])", false},
        {"{\"file\":\"/m/\xFF.flac\"," + kLoudness + "}", false},
        {std::string(kMaxCacheLine + 1, ' '), false},
    };
    for (const Case &c : cases) {
        // Only whether the line is kept is checked here; the values read from it are compared in
        // ReadsBackWhatItWrites.
        EXPECT_EQ(parse_cache_line(c.line).has_value(), c.kept) << c.line;
    }
}

// A song measured with --fast, as gain keeps it: figures of full precision, the estimate's
// interval, and the file's stamp.
ScanResult fast_gain_result() {
    amplora::gain::GainResult gain;
    gain.format = {"flac", "flac", 44100, 2};
    // Sixteen digits, so that a writer which rounds shows up when the texts are compared after
    // reading.
    gain.loudness.integrated_lufs = -9.512345678901234;
    // NaN stands for a range that was not measured. JSON has no NaN, so the reader must turn what
    // was written for it back into NaN.
    gain.loudness.range_lu = std::nan("");
    gain.loudness.sample_peak = 0.5;
    gain.loudness.true_peak = 0.55;
    gain.loudness.duration_s = 240.0;
    // Less than the duration above, in keeping with the estimate flag and with measured_whole
    // being false.
    gain.loudness.measured_s = 38.4;
    gain.loudness.estimated = true;
    gain.loudness.loudness_error_lu = 0.21;
    gain.loudness.measured_whole = false;
    gain.loudness.duration_estimated = true;
    // The last two numbers are the size and time of the item this result is written with below, as
    // a stamp of another size is refused. The time is odd and far above 2^53, so a trip through a
    // double would change it.
    gain.stamp = amplora::gain::FileStamp{77, 485479, 1798183919574636505};
    ScanResult result{0, ScanStatus::kOk, "", false, gain};
    return result;
}

TEST(CacheLine, ReadsBackWhatItWrites) {
    // The record takes its path from the key given to cache_line, not from the item; the item's
    // path is one that would be noticed if it got through.
    ScanItem item{"ignored", "flac", 485479, 1798183919574636505, ""};
    const CacheKind gain{"gain", "fast"};
    // One key is valid UTF-8. The second has stray bytes, an escape character and a line feed,
    // which would cut the record in two if it were written as it is. The third holds ED A0 80, the
    // encoding of a surrogate, which UTF-8 does not allow.
    for (const std::string &key :
         {std::string("/m/caf\xC3\xA9.flac"), std::string("/m/\xFF\xFE \x1B[0m\n.flac"),
          std::string("/m/\xED\xA0\x80.flac")}) {
        // Each key is written with both kinds of record; CacheKind{} is the loudness command. The
        // result must match its kind: figures of a fast run under the mode "fast".
        for (const auto &[kind, result] :
             {std::pair{CacheKind{}, ScanResult{140, ScanStatus::kOk, "", false, {}}},
              std::pair{gain, fast_gain_result()}}) {
            const std::optional<std::string> line = cache_line(key, kind, item, result);
            ASSERT_TRUE(line) << key;
            const std::optional<CacheRecord> back = parse_cache_line(*line);
            ASSERT_TRUE(back) << *line;
            EXPECT_EQ(back->key, key);
            EXPECT_EQ(back->kind, kind);
            EXPECT_EQ(back->size, item.size);
            EXPECT_EQ(back->mtime_ns, item.mtime_ns);
            EXPECT_EQ(back->result.figure, result.figure);
            EXPECT_EQ(back->result.gain.has_value(), result.gain.has_value());
            // Two NaN values are never equal, so comparing the members would fail for the range;
            // the texts are equal, and the check after them makes sure that the range came back as
            // NaN.
            if (result.gain) {
                // Read back exactly: a cached result reports the bytes of a fresh one.
                EXPECT_EQ(json_text(gain_result_json(*back->result.gain)),
                          json_text(gain_result_json(*result.gain)));
                EXPECT_TRUE(std::isnan(back->result.gain->loudness.range_lu));
            }
            // Both results were written with cached false; reading a record is what sets it.
            EXPECT_TRUE(back->result.cached);
        }
    }
    // A figure no analysis gives is not written either.
    EXPECT_FALSE(
        cache_line("/m/a.flac", {}, item, ScanResult{999, ScanStatus::kOk, "", false, {}}));
    // Nor a song with a figure without a loudness, nor a fast figure in a full record.
    ScanResult silent = fast_gain_result();
    // The status is left at kOk, so the result contradicts itself: it claims a figure and has
    // none.
    silent.gain->loudness.integrated_lufs = -std::numeric_limits<double>::infinity();
    EXPECT_FALSE(cache_line("/m/a.flac", gain, item, silent));
    EXPECT_FALSE(cache_line("/m/a.flac", {"gain", "full"}, item, fast_gain_result()));
}

// Gives each test a new folder under /tmp, removed with what is in it when the test ends. The
// caches, links and songs of a test go into it, so the tests share no files.
class CacheFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's name over the X's, so this must be an array and not a
        // pointer to a literal.
        char name[] = "/tmp/amplora_cache_test_XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    // Gives the whole file as text, and an empty text when the file cannot be opened.
    static std::string read(const std::string &path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The checks for one store. They are in a method of the fixture so that the test can run them
    // once for each store against the same folders.
    void keys_by_canonical_path_and_command(const std::string &cache_path);
    std::string dir_;
};

TEST_F(CacheFile, RefusesWhatIsNoCacheAndLeavesItAsItIs) {
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A plain open of a FIFO waits for its other end, and /dev/zero has no end to read to. The
    // refusal therefore has to come from the kind of file, or the test would hang.
    EXPECT_FALSE(ScanCache::open(fifo));
    EXPECT_FALSE(ScanCache::open(dir_));
    EXPECT_FALSE(ScanCache::open("/dev/zero"));
    // A symbolic link, to a cache or to nothing: the file it names is neither made nor
    // written, whichever store its name would choose.
    for (const std::string ending : {".jsonl", ".db"}) {
        const std::string cache = dir_ + "/cache" + ending;
        // Opening a path where nothing exists makes a new cache. It is dropped at the end of this
        // statement, before its text is read for the comparison below.
        ASSERT_TRUE(ScanCache::open(cache));
        const std::string cache_text = read(cache);
        ASSERT_EQ(symlink(cache.c_str(), (dir_ + "/to_cache" + ending).c_str()), 0);
        ASSERT_EQ(symlink((dir_ + "/made" + ending).c_str(), (dir_ + "/dangling" + ending).c_str()),
                  0);
        EXPECT_FALSE(ScanCache::open(dir_ + "/to_cache" + ending));
        EXPECT_FALSE(ScanCache::open(dir_ + "/dangling" + ending));
        EXPECT_EQ(read(cache), cache_text);
        EXPECT_NE(access((dir_ + "/made" + ending).c_str(), F_OK), 0);
    }
    // A file of another kind, and a cache of the earlier format, which had no first line.
    for (const std::string &text :
         {std::string("<svg/>\n"), R"({"file":"/m/a.flac",)" + kLoudness + "}\n"}) {
        const std::string path = dir_ + "/other";
        // The unnamed stream is closed at the end of the statement, so the text is in the file
        // before open looks at it. Each round replaces the text of the one before.
        std::ofstream(path) << text;
        EXPECT_FALSE(ScanCache::open(path)) << text;
        EXPECT_EQ(read(path), text);
    }
}

// The same for both stores: a JSON-lines file, and a database by its name.
TEST_F(CacheFile, KeysByCanonicalPathAndCommand) {
    ASSERT_EQ(mkdir((dir_ + "/songs").c_str(), 0700), 0);
    // A link's relative target is looked up from the folder the link is in, so "link" is a second
    // name for the folder "songs".
    ASSERT_EQ(symlink("songs", (dir_ + "/link").c_str()), 0);
    for (const char *name : {"cache.jsonl", "cache.db"}) {
        SCOPED_TRACE(name);
        keys_by_canonical_path_and_command(dir_ + "/" + std::string(name));
    }
    // Read after the method has closed both caches. The first bytes show that the ending of the
    // name chose the store: the header line for .jsonl, the database's own mark for .db.
    EXPECT_EQ(read(dir_ + "/cache.jsonl").substr(0, kCacheHeader.size() + 1),
              std::string(kCacheHeader) + "\n");
    EXPECT_EQ(read(dir_ + "/cache.db").substr(0, kSqliteMagic.size()), kSqliteMagic);
}

void CacheFile::keys_by_canonical_path_and_command(const std::string &cache_path) {
    // The song itself is never made: the size 10 and the time 20 are given by hand, and the key
    // can be worked out with only the song's folder in place.
    const ScanItem item{dir_ + "/songs/a.flac", "flac", 10, 20, ""};
    const ScanResult result{140, ScanStatus::kOk, "", false, {}};
    {
        // This cache is closed at the end of the block, so what is found afterwards was read from
        // the file and not from memory.
        const auto cache = ScanCache::open(cache_path);
        ASSERT_TRUE(cache);
        cache->append(item, {}, result);
        // An error for the same song must not be kept: the look-up below still gives 140.
        cache->append(item, {}, ScanResult{0, ScanStatus::kError, "failed", false, {}});
    }
    const auto cache = ScanCache::open(cache_path);
    ASSERT_TRUE(cache);
    // Three spellings of one path: as written, through the linked folder, and with dot parts. All
    // must lead to the key stored for the first.
    for (const std::string &path :
         {dir_ + "/songs/a.flac", dir_ + "/link/a.flac", dir_ + "/songs/../songs/./a.flac"}) {
        ScanItem same = item;
        same.path = path;
        const ScanResult *found = cache->find(same, {});
        ASSERT_NE(found, nullptr) << path;
        EXPECT_EQ(found->figure, 140);
        EXPECT_TRUE(found->cached);
    }
    // The path, size and time are the same, but the command is another one, so a loudness figure
    // is never given for a gain run.
    EXPECT_EQ(cache->find(item, CacheKind{"gain", "full"}), nullptr);
    ScanItem changed = item;
    // One off the stored time of 20: a song that was changed since must be measured again.
    changed.mtime_ns = 21;
    EXPECT_EQ(cache->find(changed, {}), nullptr);
    // The file name itself is not followed: a link to the song is another key.
    ASSERT_EQ(symlink("a.flac", (dir_ + "/songs/b.flac").c_str()), 0);
    changed = item;
    changed.path = dir_ + "/songs/b.flac";
    EXPECT_EQ(cache->find(changed, {}), nullptr);
    // The method runs once for each store in the same folder; with the link left in place, symlink
    // would fail in the second run.
    unlink(changed.path.c_str());
}

TEST_F(CacheFile, SkipsLongLinesWithoutHoldingThem) {
    const std::string path = dir_ + "/cache.jsonl";
    {
        std::ofstream out(path);
        out << kCacheHeader << "\n";
        // Written fifty times without a line feed, this makes one line of 50 MiB while the test
        // itself holds 1 MiB.
        const std::string megabyte(1 << 20, 'x');
        for (int i = 0; i < 50; ++i) out << megabyte;
        out << "\n";
        // A good record after the long line: finding it shows that reading goes on at the start of
        // the next line.
        out << R"({"file":")" << dir_ << R"(/a.flac",)" << kLoudness << "}\n";
    }
    const auto cache = ScanCache::open(path);
    ASSERT_TRUE(cache);
    EXPECT_NE(cache->find(ScanItem{dir_ + "/a.flac", "flac", 48, -5, ""}, {}), nullptr);
    // The 50 MB line was never held whole.
    rusage usage{};
    // On Linux ru_maxrss is in KiB and is the peak of the whole process so far, not of this test
    // alone. The limit of 40 * 1024 KiB is 40 MiB, less than the line, so reading the line whole
    // would go over it. Tests added before this one count towards the peak too.
    ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 40 * 1024) << "peak KiB";
}

}  // namespace
}  // namespace amplora::cli
