// The processors a process may run on: its affinity mask, as nproc counts them.
#include <gtest/gtest.h>
#include <sched.h>

#include "platform/Processors.h"

namespace zarnel {
namespace {

TEST(Processors, TheAffinityMaskCountsNotTheMachine) {
  cpu_set_t Old;
  ASSERT_EQ(sched_getaffinity(0, sizeof Old, &Old), 0);
  const unsigned Allowed = static_cast<unsigned>(CPU_COUNT(&Old));
  EXPECT_EQ(UsableProcessors(), Allowed);
  int First = 0;
  while (!CPU_ISSET(First, &Old)) ++First;
  cpu_set_t One;
  CPU_ZERO(&One);
  CPU_SET(First, &One);
  ASSERT_EQ(sched_setaffinity(0, sizeof One, &One), 0);
  const unsigned Pinned = UsableProcessors();
  ASSERT_EQ(sched_setaffinity(0, sizeof Old, &Old), 0);
  EXPECT_EQ(Pinned, 1u);
}

}  // namespace
}  // namespace zarnel
