// The core count follows the process's affinity mask, so that a pinned process sizes its worker
// pools to the cores it really has.
#include "platform/os/usable_cores.hpp"

#include <gtest/gtest.h>

#include <sched.h>

namespace {

TEST(UsableCores, FollowsTheAffinityMaskAndIsAtLeastOne) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(vaxo::platform::usableCoreCount(), CPU_COUNT(&all));
    int first = 0;
    while (!CPU_ISSET(first, &all)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    EXPECT_EQ(vaxo::platform::usableCoreCount(), 1);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(vaxo::platform::usableCoreCount(), CPU_COUNT(&all));
}

}  // namespace
