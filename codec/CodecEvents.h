// What the compression engine reports to its owner while it codes an entry.
#pragma once

#include <cstdint>
#include <functional>

namespace zarnel {

// Progress of the entry being coded, in percent; a handler may answer -1 to cancel.
using TZarnelShowProgressEvent = std::function<void(int32_t& PercentageDone)>;

}  // namespace zarnel
