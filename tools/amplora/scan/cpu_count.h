// How many CPUs this process may run on.
#ifndef AMPLORA_TOOLS_CPU_COUNT_H
#define AMPLORA_TOOLS_CPU_COUNT_H

namespace amplora::cli {

// The CPUs of this process's affinity mask (taskset, cgroup cpusets), at least 1; the online
// CPUs when the mask cannot be read.
int usable_cpu_count();

}  // namespace amplora::cli

#endif
