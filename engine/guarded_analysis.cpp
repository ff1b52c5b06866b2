#include "guarded_analysis.h"

#include <cstdlib>
#include <mutex>

#include "amplora_log.h"
#include "autovolume.h"
#include "codec/saac.h"
#include "codec/sflac.h"
#include "codec/smp123.h"
#include "codec/swma.h"
#include "media_buffers.h"
#include "traced_release.h"

namespace amplora {
namespace {

constexpr int kDecodedAudioBytes = SCMN_AUDB_CAPACITY;

// Makes the guard's test and set, and the refusal count, one indivisible step. Held only for
// those few instructions, never across an analysis.
std::mutex guard_mutex;
// Held by the admitted call from before it touches the shared records until it has released
// them, so that a call admitted by a re-opened guard waits for the analysis still running.
std::mutex analysis_mutex;
// Admitted calls not yet finished (under guard_mutex). More than one only after the guard
// re-opened itself; the guard turns idle when the last of them finishes, so a call still
// waiting or running keeps it busy and later calls are refused and counted.
int admitted_in_flight = 0;

void set_guard_idle() {
    std::lock_guard<std::mutex> lock(guard_mutex);
    checkCompleteLib = 1;
}

void finish_admitted() {
    std::lock_guard<std::mutex> lock(guard_mutex);
    if (--admitted_in_flight == 0) checkCompleteLib = 1;
}

// True when the call may run; otherwise the refusal has been counted and logged.
bool admit() {
    std::lock_guard<std::mutex> lock(guard_mutex);
    if (checkCompleteLib != 0) {
        checkCompleteLib = 0;
        ++admitted_in_flight;
        return true;
    }
    repeatVariable = static_cast<int16_t>(repeatVariable + 1);
    if (repeatVariable > 3) {
        checkCompleteLib = 1;
        repeatVariable = 0;
    }
    AMPLORA_LOGE("@ do not execute AmploraEXE(), repeat = %d\n", repeatVariable);
    return false;
}

void release_decoded_audio_buffer() {
    if (audb.a[0] == nullptr) return;
    traced_release("free", "audb.a[0]", [] {
        std::free(audb.a[0]);
        audb.a[0] = nullptr;
    });
}

// `analyse` takes the path copy and gives an AnalysisResult.
template <typename Analyse> AnalysisResult analyse_admitted(PathSource &path, Analyse analyse) {
    release_decoded_audio_buffer();
    audb.a[0] = static_cast<unsigned char *>(std::malloc(kDecodedAudioBytes));
    AMPLORA_LOGI("mp3,aac,flac,wma common decoder buffer created.\n");

    // On these two exits the new buffer stays until the next admitted call replaces it.
    if (!path.present()) {
        AMPLORA_LOGE("@ filename is null.\n");
        return {0, Reason::kBadPath};
    }
    char *Cfilename = path.copy();
    AMPLORA_LOGI("complete strdup process.\n");
    if (Cfilename == nullptr) {
        AMPLORA_LOGE("@ Cfilename is null.\n");
        return {0, Reason::kNoMemory};
    }

    const AnalysisResult retVal = analyse(Cfilename);
    AMPLORA_LOGI("complete vedur_autovolume_from_pcm process\n");
    traced_release("free", "Cfilename", [Cfilename] { std::free(Cfilename); });

    if (retVal.figure < 1) {
        AMPLORA_LOGE("@ return fail\n");
    } else {
        AMPLORA_LOGI("return success\n");
    }
    release_decoded_audio_buffer();
    return retVal;
}

}  // namespace

int start_decoder_libraries() {
    AMPLORA_LOGI("start to initialize amplora lib.\n");
    if (initSwitch != 0) {
        AMPLORA_LOGE("@ do not operate AmploraInit function... Maybe you aleady execute "
                     "AmploraInit function.\n");
    } else {
        set_guard_idle();
        AMPLORA_LOGI("init mp3  decoder : %d\n", smp123_init());
        AMPLORA_LOGI("init aac  decoder : %d\n", saac_init());
        AMPLORA_LOGI("init flac decoder : %d\n", sflac_init());
        AMPLORA_LOGI("init wma  decoder : %d\n", swma_init());
        initSwitch = 1;
    }
    AMPLORA_LOGI("success process of AmploraInit.\n");
    return 0;
}

int stop_decoder_libraries() {
    if (initSwitch == 1) {
        set_guard_idle();
        smp123_deinit();
        AMPLORA_LOGI("deinit mp3  decoder.\n");
        saac_deinit();
        AMPLORA_LOGI("deinit aac  decoder.\n");
        sflac_deinit();
        AMPLORA_LOGI("deinit flac decoder.\n");
        swma_deinit();
        AMPLORA_LOGI("deinit wma  decoder.\n");
        initSwitch = 0;
    } else {
        AMPLORA_LOGE("@ do not operate AmploraRelease function... you must execute AmploraInit "
                     "function before AmploraRelease function.\n");
    }
    AMPLORA_LOGI("success process of AmploraRelease.\n");
    return 0;
}

int16_t guard_value() {
    std::lock_guard<std::mutex> lock(guard_mutex);
    return checkCompleteLib;
}

namespace {

template <typename Analyse> AnalysisResult run_guarded(PathSource &path, Analyse analyse) {
    AMPLORA_LOGI("execute AmploraEXE(), checkCompleteLib = %d\n", guard_value());
    if (!admit()) return {0, Reason::kBusy};
    AnalysisResult result;
    {
        std::lock_guard<std::mutex> shared_state(analysis_mutex);
        result = analyse_admitted(path, analyse);
    }
    finish_admitted();
    return result;
}

}  // namespace

int run_guarded_analysis(PathSource &path, Analysis analyse) {
    return run_guarded(path,
                       [analyse](char *filename) { return AnalysisResult{analyse(filename, 200)}; })
        .figure;
}

AnalysisResult run_guarded_file_analysis(PathSource &path) {
    return run_guarded(path, analyse_by_ending);
}

}  // namespace amplora
