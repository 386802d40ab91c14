// How many processors this process may run on.
#include "platform/Processors.h"

#include <sched.h>

#include <thread>

namespace zarnel {

unsigned UsableProcessors() {
  cpu_set_t Set;
  CPU_ZERO(&Set);
  if (sched_getaffinity(0, sizeof Set, &Set) == 0) {
    const int Count = CPU_COUNT(&Set);
    if (Count > 0) return static_cast<unsigned>(Count);
  }
  const unsigned Machine = std::thread::hardware_concurrency();
  return Machine > 0 ? Machine : 1;
}

}  // namespace zarnel
