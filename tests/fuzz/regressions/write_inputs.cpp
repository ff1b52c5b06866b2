// Writes every regression input into a folder, one file each named after the harness and the
// input: to seed the fuzzing corpora, and to time an input by hand.
// Usage: write_inputs FIXTURES_DIR OUT_DIR
#include <cstdio>
#include <string>

#include "regression_inputs.h"

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FIXTURES_DIR OUT_DIR\n", argv[0]);
        return 2;
    }
    for (const amplora_fuzz::RegressionInput &input : amplora_fuzz::regression_inputs(argv[1])) {
        const std::string path = std::string(argv[2]) + "/" + input.harness + "-" + input.name;
        std::FILE *f = std::fopen(path.c_str(), "wb");
        if (f == nullptr ||
            std::fwrite(input.bytes.data(), 1, input.bytes.size(), f) != input.bytes.size()) {
            std::perror(path.c_str());
            if (f != nullptr) std::fclose(f);
            return 1;
        }
        std::fclose(f);
    }
    return 0;
}
