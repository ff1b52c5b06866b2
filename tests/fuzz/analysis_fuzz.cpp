// The loudness analysis of a file, through the guard, buffer and driver the JNI method runs.
// The first byte chooses the extension, and so the pipeline: mp3, aac, flac or wma.
#include <string>

#include "file_path_source.h"
#include "fuzz_support.h"
#include "guarded_analysis.h"
#include "temp_file.h"

extern "C" int vedur_autovolume_from_pcm(char *filename, int intervalVal);

namespace {

const char *const kExtensions[] = {".mp3", ".aac", ".flac", ".wma"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    amplora::fuzz::silence_log();
    amplora::start_decoder_libraries();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    amplora::fuzz::FuzzInput input(data, size);
    const char *extension = kExtensions[input.take_byte() % 4];
    amplora::test::TempFile file({input.rest().begin(), input.rest().end()}, extension);
    amplora::fuzz::FilePathSource path(file.path());
    (void)amplora::run_guarded_analysis(path, vedur_autovolume_from_pcm);
    return 0;
}
