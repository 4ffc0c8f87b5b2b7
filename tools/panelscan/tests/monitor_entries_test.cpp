/*
 * Checks the two views of the device tree that discovery later pairs up: identification entries
 * filtered by friendly name, and desktop monitors with their labels. Trees are built in memory
 * from the shared fixtures, so no real monitor is involved. The text conversion both views rely on
 * is tested here too, including its handling of malformed input.
 */
#include "monitor_entries.hpp"

#include "tree_fixtures.hpp"

#include <gtest/gtest.h>

namespace vaxo::zorq::panelscan {
namespace {

using testing::kPrimary;
using testing::Monitor;

// The two flags say which of the two model filters should accept the name; both are false for an
// inactive monitor, whatever its name.
struct FilterCase {
    const char* friendlyName;
    bool active;
    bool isA2;
    bool isB1;
};

TEST(MonitorIdFilter, MatchesTheModelNameAnywhereInAnActiveFriendlyName) {
    const std::string cutOff(kMaxIdentificationChars, 'x');
    // The model name has 14 characters, so 48 characters of padding put its end exactly at the
    // limit of 62. With the 62 of cutOff it starts past the limit and is lost before the filter
    // looks.
    const std::string justFits(kMaxIdentificationChars - 14, 'x');
    const FilterCase cases[] = {
        {"Lyr Display HX", true, true, false},
        {"ACME Lyr Display HX-27 rev2", true, true, false},
        {"Lyr Display JW", true, false, true},
        {"Lyr Display", true, false, false},
        {"lyr display hx", true, false, false},
        {"Lyr Display HX", false, false, false},
        {"Lyr Display JW", false, false, false},
    };
    std::vector<FilterCase> all(std::begin(cases), std::end(cases));
    // The cases hold plain pointers into these strings, so the array must outlive the loop below.
    const std::string longNames[] = {justFits + "Lyr Display HX", cutOff + "Lyr Display HX"};
    all.push_back({longNames[0].c_str(), true, true, false});
    all.push_back({longNames[1].c_str(), true, false, false});  // the model name lies past the cut

    for (const auto& c : all) {
        platform::DeviceTreeSnapshot tree;
        tree.monitors.push_back(Monitor(c.friendlyName, "1", kPrimary, c.active));
        EXPECT_EQ(QueryFilteredMonitorIds(tree, u"Lyr Display HX").size(), c.isA2 ? 1u : 0u) << c.friendlyName;
        EXPECT_EQ(QueryFilteredMonitorIds(tree, u"Lyr Display JW").size(), c.isB1 ? 1u : 0u) << c.friendlyName;
    }
}

TEST(MonitorIdFilter, KeepsTheIdentificationTextsOfAMatch) {
    platform::DeviceTreeSnapshot tree;
    tree.monitors.push_back(Monitor(std::string(70, 'a') , "7", kPrimary));
    tree.monitors.push_back(Monitor("Lyr Display HX", "8", kPrimary));
    // An empty filter accepts every active monitor, which shows the texts themselves: 70
    // characters come back as 62.
    const auto all = QueryFilteredMonitorIds(tree, u"");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].friendlyName, std::u16string(kMaxIdentificationChars, u'a'));
    EXPECT_EQ(all[1].friendlyName, u"Lyr Display HX");
    // Unlike a desktop monitor's device path, the instance name ends in the suffix _0.
    EXPECT_EQ(all[1].instanceName, u"DISPLAY\\LYR0001\\5&1a2b3c&0&UID8_0");
    EXPECT_EQ(all[1].serialNumber, u"SN8");
    EXPECT_EQ(all[1].productCode, u"PC8");
}

TEST(DesktopMonitors, AreLabelledByDisplayNumberInDesktopOrder) {
    platform::DeviceTreeSnapshot tree;
    tree.monitors.push_back(Monitor("Office", "1", kPrimary));
    // The second monitor is inactive. The identification query would skip it, but the desktop list
    // keeps it and counts it in the numbering.
    tree.monitors.push_back(Monitor("Lyr Display HX", "2", testing::kRight, false));
    const auto monitors = EnumerateDesktopMonitors(tree);
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].label, u": Display 1");
    EXPECT_EQ(monitors[1].label, u": Display 2");
    EXPECT_EQ(monitors[1].rect, testing::kRight);
    EXPECT_EQ(monitors[1].devicePath, u"DISPLAY\\LYR0001\\5&1a2b3c&0&UID2");
}

TEST(Utf8ToWide, ConvertsEveryPlaneAndReplacesMalformedBytes) {
    const struct {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"", u""},
        {"Lyr", u"Lyr"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"a\xFF" "b", u"a\uFFFDb"},
        {"\xC3", u"\uFFFD"},              // cut short
        {"\xC0\xAF", u"\uFFFD\uFFFD"},    // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a lone surrogate
    };
    // In the malformed cases each rejected byte gives one replacement character: the overlong pair
    // C0 AF gives two, the encoded surrogate ED A0 80 three.
    for (const auto& c : cases) EXPECT_EQ(Utf8ToWide(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vaxo::zorq::panelscan
