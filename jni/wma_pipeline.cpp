#include "pipelines.h"

namespace amplora {

// Not analysed yet: every file of this format gives 0.
int run_wma_pipeline(char *) { return 0; }

}  // namespace amplora
