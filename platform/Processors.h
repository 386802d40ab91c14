// How many processors this process may run on.
#pragma once

namespace zarnel {

// The processors of the process's affinity mask (as `nproc` counts them, so
// that `taskset -c 3` means one), or the processors of the machine when the
// mask cannot be read; at least 1.
unsigned UsableProcessors();

}  // namespace zarnel
