// Runs a harness without the fuzzer: on the files named on the command line, or else on every
// regression input made for it. Any fault aborts, under the sanitizers with a report.
#include <cstdio>
#include <string>
#include <vector>

#include "regression_inputs.h"
#include "temp_file.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    int fed = 0;
    if (argc > 1) {
        for (int i = 1; i < argc; ++i) {
            const amplora::test::Bytes bytes = amplora::test::read_file(argv[i]);
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++fed;
        }
    } else {
        for (const amplora::fuzz::RegressionInput &input :
             amplora::fuzz::regression_inputs(amplora::test::fixtures_dir())) {
            if (input.harness != AMPLORA_FUZZ_HARNESS) continue;
            std::printf("%s: %s (%zu bytes)\n", AMPLORA_FUZZ_HARNESS, input.name.c_str(),
                        input.bytes.size());
            LLVMFuzzerTestOneInput(input.bytes.data(), input.bytes.size());
            ++fed;
        }
    }
    std::printf("%s: %d inputs, no fault\n", AMPLORA_FUZZ_HARNESS, fed);
    return 0;
}
