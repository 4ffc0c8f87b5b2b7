/*
 * Exercises DisplayDiscovery through its list call, over a device tree that a test can change
 * between calls. The fixture's helper first asks for the count and then for the entries, as a
 * caller would. The tests cover the pairing of identification instances with desktop monitors, the
 * choice of the primary rectangle, and the limits on copying. They also fix when a result is kept:
 * a discovery that saw monitors is final for the object, while one that saw none is tried again.
 */
#include "display_discovery.hpp"

#include "tree_fixtures.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vaxo::zorq::panelscan {
namespace {

using namespace testing;

// A discovery over a tree the test may change between calls.
struct DiscoveryFixture {
    platform::DeviceTreeSnapshot tree;
    // Captures this, so the fixture must stay where it was built; the tree is read anew at each
    // call of the lambda.
    DisplayDiscovery discovery{[this] { return tree; }};

    std::vector<MonitorEntry> list(DisplayKind kind) {
        // With a null array the call reports how many entries there are. In the second call count
        // goes in as the capacity and comes back as the number copied, hence the resize. For an
        // empty list data() may be null, which simply repeats the count query.
        std::uint64_t count = 0;
        EXPECT_EQ(discovery.GetMonitorList(kind, nullptr, &count), kListOk);
        std::vector<MonitorEntry> entries(count);
        EXPECT_EQ(discovery.GetMonitorList(kind, entries.data(), &count), kListOk);
        entries.resize(count);
        return entries;
    }
};

TEST(DisplayDiscovery, PairsEachModelWithItsDesktopMonitor) {
    DiscoveryFixture f;
    f.tree.monitors = {Monitor(kA2FriendlyName, "1", kLeft), Monitor("Office", "2", kPrimary),
                       Monitor(kB1FriendlyName, "3", kBelow), Monitor(kA2FriendlyName, "4", kRight)};
    const auto a2 = f.list(DisplayKind::MorvA2);
    ASSERT_EQ(a2.size(), 2u);
    // Labels follow the position among all monitors, so the second MORV-A2, fourth in the tree, is
    // ": Display 4" while its index within the kind is 1.
    const struct {
        platform::MonitorRect rect;
        std::u16string label;
    } expectedA2[] = {{kLeft, u": Display 1"}, {kRight, u": Display 4"}};
    for (std::size_t i = 0; i < a2.size(); ++i) {
        EXPECT_EQ(a2[i].index, static_cast<std::int32_t>(i));
        EXPECT_EQ(a2[i].rect, expectedA2[i].rect);
        EXPECT_EQ(a2[i].primaryRect, kPrimary) << "the monitor at the desktop origin";
        EXPECT_EQ(a2[i].label, expectedA2[i].label);
        EXPECT_TRUE(a2[i].devicePath.empty());
    }
    const auto b1 = f.list(DisplayKind::MorvB1);
    ASSERT_EQ(b1.size(), 1u);
    EXPECT_EQ(b1[0].index, 0);
    EXPECT_EQ(b1[0].rect, kBelow);
    EXPECT_EQ(b1[0].label, u": Display 3");
}

TEST(DisplayDiscovery, TakesTheLastMonitorAsPrimaryWhenNoneSitsAtTheOrigin) {
    DiscoveryFixture f;
    // Neither rectangle starts at the origin. The primary is then the last monitor listed, even
    // though it is not a MORV-A2.
    f.tree.monitors = {Monitor(kA2FriendlyName, "1", kRight), Monitor("Office", "2", kBelow)};
    const auto a2 = f.list(DisplayKind::MorvA2);
    ASSERT_EQ(a2.size(), 1u);
    EXPECT_EQ(a2[0].primaryRect, kBelow);
}

TEST(DisplayDiscovery, AMonitorWithoutDevicePathMatchesEveryInstance) {
    DiscoveryFixture f;
    platform::MonitorNode unknown = Monitor("Office", "9", kPrimary);
    // An empty path acts as a wildcard. This monitor is listed first, so both MORV-A2 instances
    // pair with it and take its rectangle and label instead of their own.
    unknown.devicePath.clear();
    f.tree.monitors = {unknown, Monitor(kA2FriendlyName, "1", kLeft), Monitor(kA2FriendlyName, "2", kRight)};
    const auto a2 = f.list(DisplayKind::MorvA2);
    ASSERT_EQ(a2.size(), 2u) << "one entry per instance, the first monitor fills them all";
    for (const auto& entry : a2) {
        EXPECT_EQ(entry.rect, kPrimary);
        EXPECT_EQ(entry.label, u": Display 1");
    }
}

TEST(DisplayDiscovery, KeepsTheFirstSuccessfulResultForTheLifeOfTheObject) {
    DiscoveryFixture f;
    f.tree.monitors = {Monitor("Office", "1", kPrimary), Monitor(kB1FriendlyName, "2", kRight)};
    // Both kinds are asked for before the tree changes, so an empty and a filled result are each
    // put to the test afterwards.
    EXPECT_TRUE(f.list(DisplayKind::MorvA2).empty());
    EXPECT_EQ(f.list(DisplayKind::MorvB1).size(), 1u);

    f.tree.monitors = {Monitor(kA2FriendlyName, "3", kPrimary)};
    EXPECT_TRUE(f.list(DisplayKind::MorvA2).empty()) << "no MORV-A2 found is a result too";
    EXPECT_EQ(f.list(DisplayKind::MorvB1).size(), 1u) << "a removed display stays listed";
}

TEST(DisplayDiscovery, RetriesWhileNoMonitorIsEnumerated) {
    DiscoveryFixture f;
    // An arbitrary start value shows that a failed discovery leaves the caller's count alone. The
    // failure is not remembered either, so the same object succeeds once a monitor appears.
    std::uint64_t count = 7;
    EXPECT_EQ(f.discovery.GetMonitorList(DisplayKind::MorvA2, nullptr, &count), kListDiscoveryFailed);
    EXPECT_EQ(count, 7u);

    f.tree.monitors = {Monitor(kA2FriendlyName, "1", kPrimary)};
    EXPECT_EQ(f.list(DisplayKind::MorvA2).size(), 1u);
}

TEST(DisplayDiscovery, CopiesNoMoreThanAskedAndNeedsACountPointer) {
    DiscoveryFixture f;
    f.tree.monitors = {Monitor(kA2FriendlyName, "1", kPrimary), Monitor(kA2FriendlyName, "2", kRight)};
    EXPECT_EQ(f.discovery.GetMonitorList(DisplayKind::MorvA2, nullptr, nullptr), kListNoCountPointer);

    MonitorEntry entries[2];
    // A sentinel in the second element: with a capacity of 1 the call must not reach it, although
    // two displays were found.
    entries[1].index = -1;
    std::uint64_t count = 1;
    ASSERT_EQ(f.discovery.GetMonitorList(DisplayKind::MorvA2, entries, &count), kListOk);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(entries[0].rect, kPrimary);
    EXPECT_EQ(entries[1].index, -1);

    // A capacity above the number found is lowered to that number. The array holds two entries,
    // which is enough only because the tree describes two displays.
    count = 5;
    ASSERT_EQ(f.discovery.GetMonitorList(DisplayKind::MorvA2, entries, &count), kListOk);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(entries[1].rect, kRight);
}

TEST(DisplayDiscovery, ConcurrentFirstCallsAllSeeOneCompleteResult) {
    DiscoveryFixture f;
    f.tree.monitors = {Monitor(kA2FriendlyName, "1", kPrimary), Monitor(kA2FriendlyName, "2", kRight),
                       Monitor(kB1FriendlyName, "3", kLeft)};
    constexpr int kThreads = 4;
    // Sized before the threads start, so each thread writes its own element and no reallocation
    // can move the others.
    std::vector<std::vector<MonitorEntry>> seen(kThreads);
    {
        // The jthreads join when this block ends, so the results below are read after all writes
        // are finished.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] { seen[t] = f.list(t % 2 ? DisplayKind::MorvB1 : DisplayKind::MorvA2); });
        }
    }
    // Even threads asked for MORV-A2 and expect two entries, odd ones for MORV-B1 and expect one.
    // A partly built result would show up as a wrong size.
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), t % 2 ? 1u : 2u) << t;
        EXPECT_EQ(seen[t][0].rect, t % 2 ? kLeft : kPrimary);
    }
}

}  // namespace
}  // namespace vaxo::zorq::panelscan
