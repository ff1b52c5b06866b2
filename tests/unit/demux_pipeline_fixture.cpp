/*
 * Replaces the engine's malloc with one that can fail on request, and drives single analyses
 * against the scripted codec. A test fills the scripts, run() or run_at() hands a path to
 * vedur_autovolume_from_pcm, and the checks compare the recorded log and codec calls with lines
 * built by the helpers here. The scripts, the log, the armed malloc size and audb.a[0] are global,
 * so reset_run() has to precede a case's own arrangements and check_run() has to follow its run.
 */
#include "demux_pipeline_fixture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "amplora/amplora.h"
#include "media_buffers.h"
#include "temp_file.h"

// The unit tests are linked with --wrap=malloc: every malloc of the engine comes here.
extern "C" void *__real_malloc(size_t size);

namespace {
// Zero means that no failure is armed.
std::atomic<size_t> failing_malloc_size{0};
}  // namespace

extern "C" void *__wrap_malloc(size_t size) {
    // A failed exchange overwrites its first argument with the stored value, so it works on a copy
    // and the real malloc still gets the requested size.
    size_t expected = size;
    // Matching and disarming are one atomic step, so two threads asking for the same size can't
    // both fail. Without the zero test, malloc(0) would match the disarmed state and return null.
    if (size != 0 && failing_malloc_size.compare_exchange_strong(expected, 0)) return nullptr;
    return __real_malloc(size);
}

namespace amplora::test {

// The request stays armed until a malloc of that size arrives or another call replaces it; 0
// disarms it.
void fail_next_malloc_of(size_t size) { failing_malloc_size = size; }

Log releases(std::initializer_list<const char *> names) {
    // How each resource is released, as its trace lines say: {verb, verb after the release}.
    static const std::map<std::string, std::pair<std::string, std::string>> verbs = {
        {"smp123d", {"delete", "delete"}},   {"saacd", {"delete", "delete"}},
        {"sflacd", {"delete", "delete"}},    {"swmad", {"delete", "delete"}},
        {"demux_aac", {"delete", "delete"}}, {"demux_flac", {"delete", "delete"}},
        {"demux_wma", {"delete", "delete"}}, {"trak", {"delete", "close"}},
        {"framebuf", {"free", "free"}},      {"mFrameGains", {"free", "free"}},
        {"fp", {"fclose", "fclose"}},
    };
    Log log;
    for (const std::string name : names) {
        // at() throws on a name missing from the table, so a misspelt resource fails the test. For
        // "trak" the verbs differ: "before delete trak", then "complete to close trak".
        const auto &[before, after] = verbs.at(name);
        log.push_back(I("before " + before + " " + name + "\n"));
        log.push_back(I("complete to " + after + " " + name + "\n"));
        log.push_back(I("complete to " + name + " = 0\n"));
    }
    return log;
}

Log cat(std::initializer_list<Log> parts) {
    Log log;
    for (const Log &part : parts) log.insert(log.end(), part.begin(), part.end());
    return log;
}

// The negative sample has the larger magnitude: level 30 gives -3840 and 1920, and 3840 / 128 =
// 30. A peak search that ignored negative samples would find 15.
amplora::scripted::DecodeStep level_step(int level) {
    amplora::scripted::DecodeStep step;
    step.samples = {0, static_cast<int16_t>(-level * 128), static_cast<int16_t>(level * 64)};
    return step;
}

std::vector<amplora::scripted::DecodeStep> rising_levels(int count, int first) {
    std::vector<amplora::scripted::DecodeStep> steps;
    // A negative count gives no steps; cast to size_t unclamped, it would ask reserve() for an
    // impossible size.
    steps.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) steps.push_back(level_step(first + i));
    return steps;
}

amplora::scripted::DecodeStep failing(int ret, int read) {
    amplora::scripted::DecodeStep step;
    step.ret = ret;
    step.read = read;
    return step;
}

amplora::scripted::DecodeStep without_audio(int read) {
    amplora::scripted::DecodeStep step;
    step.fa = 0;
    step.read = read;
    return step;
}

Log decode_failure(int ret, const char *message) {
    return {E("@ ret != 0 || (int)stat.read == 0,  ret = " + std::to_string(ret) + "\n"),
            E(message)};
}

void DemuxPipelineTest::SetUp() {
    // Saved before reset_run() puts the fixture's own buffer in its place.
    saved_audio_ = audb.a[0];
    reset_run();
}

void DemuxPipelineTest::TearDown() {
    check_run();
    audb.a[0] = saved_audio_;
}

void DemuxPipelineTest::reset_run() {
    amplora::scripted::reset();
    clear_log();
    fail_next_malloc_of(0);
    // Set again for each run, since a case may have nulled the pointer.
    audb.a[0] = decoded_audio_.data();
    path_.clear();
    // Comes last, because scripted::reset() would discard whatever a pipeline had set before it.
    script_defaults();
}

void DemuxPipelineTest::check_run() {
    // A failure the run never reached must not hit a later allocation.
    fail_next_malloc_of(0);
    EXPECT_EQ(amplora::scripted::live_handles(), 0) << "every codec handle is released";
    // The file-name holder outlives the demuxer that reads through it.
    for (const amplora::scripted::Call &call :
         amplora::scripted::calls_named(names_.demux_delete)) {
        EXPECT_EQ(call.text, path_) << "the holder was freed before the demuxer";
    }
}

// Durations count units of 100 ns, 10000000 to the second: 11 seconds with 9999999 extra units
// give 119999999, still 11 whole seconds.
void DemuxPipelineTest::stream(int chans, int hz, int64_t seconds, int64_t extra_units) {
    demux_.chans = chans;
    demux_.hz = hz;
    demux_.duration = seconds * 10000000 + extra_units;
}

// At 1 Hz a second holds one sample, so seconds serve as samples: budget(7) sets a duration of
// 75000000, whose half second must not add to the budget.
void DemuxPipelineTest::budget(int64_t samples) { stream(2, 1, samples, 5000000); }

int DemuxPipelineTest::run() {
    TempFile file({}, names_.suffix);
    return run_at(file.path());
}

// The rates are filled in here, so a test may call stream() and set its steps in either order. The
// steps are rewritten in place: a second run at another rate needs reset_run() and fresh steps
// first.
int DemuxPipelineTest::run_at(const std::string &path) {
    const amplora::scripted::DecodeStep default_step;
    for (amplora::scripted::DecodeStep &step : decoder_.steps) {
        if (step.hz == default_step.hz) step.hz = demux_.hz;
    }
    if (decoder_.after_steps.hz == default_step.hz) decoder_.after_steps.hz = demux_.hz;
    path_ = path;
    std::vector<char> buffer(path.begin(), path.end());
    // The iterator range leaves out the string's terminator, which the C call needs.
    buffer.push_back('\0');
    return vedur_autovolume_from_pcm(buffer.data(), 200);
}

namespace {
// Replaces the value after `key` (up to the next comma) with "*".
void hide_value(std::string &text, const std::string &key, size_t from) {
    const size_t start = text.find(key, from);
    if (start == std::string::npos) return;
    const size_t value = start + key.size();
    const size_t end = text.find(',', value);
    // A value with no comma after it is left as it is.
    if (end != std::string::npos) text.replace(value, end - value, "*");
}
}  // namespace

Log DemuxPipelineTest::pipeline_log() const {
    Log log = recorded_log();
    // The byte-order line and the dispatch line come first.
    log.erase(log.begin(), log.begin() + static_cast<long>(std::min<size_t>(2, log.size())));
    // "&ret = %p, ret = %d, <handle> = %d, ...": the address and the handle vary by run.
    for (LogLine &line : log) {
        if (line.text.find("complete to call ") == std::string::npos) continue;
        hide_value(line.text, "&ret = ", 0);
        // The search starts just past the comma of ", ret = ", so it finds the comma after the
        // status. The next " = " then belongs to the handle: ", ret = 0, saacd = 123, " becomes ",
        // ret = 0, saacd = *, ".
        const size_t handle = line.text.find(", ", line.text.find(", ret = ") + 1);
        hide_value(line.text, " = ", handle);
    }
    return log;
}

// Lines are compared after the varying values are hidden, so a decode line has to be passed in the
// form decode_line() gives.
Log DemuxPipelineTest::log_from(const LogLine &first) const {
    const Log log = pipeline_log();
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i] == first) return Log(log.begin() + static_cast<long>(i), log.end());
    }
    return {};
}

Log DemuxPipelineTest::log_from(const LogLine &first, size_t count) const {
    Log log = log_from(first);
    // Only ever shortens: resize() on a shorter log would append blank lines.
    if (log.size() > count) log.resize(count);
    return log;
}

// Call it after the run: the expected buffer address is taken from the first recorded frame read.
std::string DemuxPipelineTest::decode_line(const char *handle, int ret, int nth) const {
    const std::vector<amplora::scripted::Call> reads =
        amplora::scripted::calls_named(names_.frame_read);
    char addr[32];
    std::snprintf(addr, sizeof(addr), "%p", reads.empty() ? nullptr : reads.front().addr);
    return "complete to call " + std::string(names_.decode) +
           ", &ret = *, ret = " + std::to_string(ret) + ", " + handle +
           " = *, bitb.addr = " + addr + ", " + std::to_string(nth) + " th\n";
}

Log DemuxPipelineTest::count_lines(int frame_countering, int fail_limiter, int max_frames) {
    return {I("frame_countering = " + std::to_string(frame_countering) +
              ", fail_limiter = " + std::to_string(fail_limiter) + "\n"),
            I("1st mMaxFrames: " + std::to_string(max_frames) + "\n")};
}

void DemuxPipelineTest::expect_average(int result, std::optional<double> average) const {
    if (average) {
        char line[64];
        std::snprintf(line, sizeof(line), "avg gain of %s = %f\n", names_.format, *average);
        EXPECT_EQ(count_log(P(line)), 1) << line;
        // The result drops the fraction: an average of 64.75 is logged as 64.750000 and returned
        // as 64.
        EXPECT_EQ(result, static_cast<int>(*average));
    } else {
        EXPECT_EQ(count_log(P("@ wrong format...contents isn't properly decoded\n")), 1);
        EXPECT_EQ(result, 0);
    }
}

void DemuxPipelineTest::check_budget_cases(std::span<const BudgetCase> cases) {
    for (const BudgetCase &c : cases) {
        SCOPED_TRACE(c.what);
        reset_run();
        if (c.chans < 0) {
            budget(c.budget);
        } else {
            // One unit short of a further second, so rounding up instead of dropping the fraction
            // would change the counts.
            stream(c.chans, c.hz, c.seconds, 9999999);
        }
        decoder_.steps = rising_levels(100);
        const int result = run();
        EXPECT_EQ(frame_reads(), c.reads);
        EXPECT_EQ(decode_calls(), c.decodes);
        EXPECT_EQ(logged_max_frames(), c.max_frames);
        EXPECT_EQ(count_log(P("@ mNumFrames == TOTAL_FRAMES\n")), c.max_frames == 100 ? 1 : 0);
        expect_average(result, c.average);
        // Checked per row, before the next reset_run() clears what this run recorded.
        check_run();
    }
}

void DemuxPipelineTest::check_second_decode_stops(std::span<const StoppingDecode> cases, int result,
                                                  int reads) {
    for (const StoppingDecode &c : cases) {
        SCOPED_TRACE(c.lines.back().text);
        reset_run();
        stream(2, 44100, 60);
        // The step at level 90 should stay unused; if sampling went on after the stop, it would
        // shift the average away from level 30 alone.
        decoder_.steps = {level_step(30), c.step, level_step(90)};
        EXPECT_EQ(run(), result);
        EXPECT_EQ(frame_reads(), reads);
        const Log expected = cat({c.lines, releases({"fp"}), count_lines(2, 0, 1)});
        // The comparison ends with the count lines, so later lines don't matter here. The case
        // needs at least one line, as front() and back() are read.
        EXPECT_EQ(log_from(c.lines.front(), expected.size()), expected);
        check_run();
    }
}

void DemuxPipelineTest::check_set_up_failures(std::span<const SetUpFailure> cases) {
    for (const SetUpFailure &c : cases) {
        SCOPED_TRACE(c.what);
        reset_run();
        stream(2, 44100, 60);
        // Runs after the reset and stream(), so a case can override either.
        c.arrange();
        EXPECT_EQ(c.path.empty() ? run() : run_at(c.path), 0);
        // The tail reaches to the end of the log, so an extra line after it fails the case too.
        EXPECT_EQ(log_from(c.tail.front()), c.tail);
        EXPECT_EQ(frame_reads(), 0);
        check_run();
    }
}

void DemuxPipelineTest::check_stops_without_audio_buffer(int reads, const Log &codec_releases) {
    stream(2, 44100, 60);
    // Undoes what SetUp() installed; TearDown() still restores the pointer saved before the test.
    audb.a[0] = nullptr;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(decode_calls(), 0);
    EXPECT_EQ(frame_reads(), reads);
    EXPECT_EQ(log_from(E("@ audb.a[0] is null.\n")),
              cat({{E("@ audb.a[0] is null.\n")},
                   releases({"fp"}),
                   count_lines(0, 0, 0),
                   codec_releases,
                   {E("@ wrong format...contents isn't properly decoded\n")},
                   releases({"mFrameGains"})}));
}

namespace {
int calls_of(const char *name) {
    const std::vector<amplora::scripted::Call> &calls = amplora::scripted::calls();
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(),
                      [name](const amplora::scripted::Call &call) { return call.name == name; }));
}
}  // namespace

int DemuxPipelineTest::frame_reads() const { return calls_of(names_.frame_read); }

int DemuxPipelineTest::decode_calls() const { return calls_of(names_.decode); }

int DemuxPipelineTest::logged_max_frames() const {
    for (const LogLine &line : recorded_log()) {
        int value = 0;
        // sscanf() returns 1 only if the whole prefix matched and a number followed, so other
        // lines are passed over.
        if (std::sscanf(line.text.c_str(), "jni_amplora_20130430_ver1.9_CLT : 1st mMaxFrames: %d",
                        &value) == 1) {
            return value;
        }
    }
    return 1000;
}

}  // namespace amplora::test
