// The tests' stopping points (see StopPoint.h). Built twice: without
// ZARNEL_STOPPABLE into zarnel, with it into zarnel-stoppable, which the tests
// run and nothing installs.
#include "cli/StopPoint.h"

#if ZARNEL_STOPPABLE
#include <atomic>
#include <csignal>
#include <cstdlib>
#endif

namespace zarnel::cli {

#if ZARNEL_STOPPABLE

namespace {

long long StopAt() {
  static const long long At = [] {
    const char* Value = std::getenv("ZARNEL_STOP_AT_EVENT");
    return Value ? std::strtoll(Value, nullptr, 10) : 0LL;
  }();
  return At;
}

std::atomic<long long> Events{0};

}  // namespace

void EventPoint() {
  const long long At = StopAt();
  if (At > 0 && ++Events == At) std::raise(SIGSTOP);
}

#else

void EventPoint() {}

#endif

}  // namespace zarnel::cli
