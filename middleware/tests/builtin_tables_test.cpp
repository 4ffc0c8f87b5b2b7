/*
 * Checks the constant tables built into the program: sizes, a few entries, lookups that must miss,
 * and agreement between tables. The last test ties the data names to the record table, so a name
 * without a known record size fails here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "middleware/builtin_tables/data_names.hpp"
#include "middleware/builtin_tables/display_names.hpp"
#include "middleware/builtin_tables/embedded_models.hpp"
#include "middleware/builtin_tables/input_paths.hpp"
#include "middleware/builtin_tables/openxr_maps.hpp"
#include "middleware/builtin_tables/setting_keys.hpp"
#include "middleware/records/record_table.hpp"

namespace {

using namespace vaxo::zorq::builtin_tables;

TEST(BuiltinTables, InputPathsInOrderWithTheirRepeats) {
    const auto& paths = KnownInputPaths();
    // 222 entries with 102 distinct paths: the 120 repeats and the order belong to the table, so
    // sorting it or removing duplicates would break this test.
    EXPECT_EQ(paths.size(), 222u);
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 102u);
    EXPECT_EQ(paths.front(), "/user/hand/left/input/select/click");
    EXPECT_EQ(paths[1], "/user/hand/right/input/select/click");
    EXPECT_EQ(paths.back(), "/user/hand/right/output/haptic");
    for (const char* path : {"/user/hand/left/input/aim", "/user/hand/right/input/aim",
                             "/user/head/input/mute_mic/click", "/user/gamepad/output/haptic_right_trigger",
                             "/user/hand/right/input/thumbrest/touch"}) {
        EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end()) << path;
    }
}

TEST(BuiltinTables, ModelsDisplaysAndMaps) {
    EXPECT_EQ(std::size(kEmbeddedModels), 7u);
    ASSERT_NE(findEmbeddedModel("lmknet-c"), nullptr);
    EXPECT_EQ(findEmbeddedModel("lmknet-c")->size, 1'508'866u);
    EXPECT_EQ(findEmbeddedModel("lmknet-g"), nullptr);

    struct DisplayCase {
        const char* model;
        const char16_t* friendlyName;
        bool accepted;
    };
    // A model may go by more than one display name, as the first two rows show. The fourth row
    // rules out prefix matching: the rejected name is the beginning of the one accepted for that
    // model.
    const DisplayCase displays[] = {{"MORV-A1", u"VAXO MORVD", true},
                                    {"MORV-A1", u"Lyr Display", true},
                                    {"MORV-A2", u"Lyr Display HX", true},
                                    {"MORV-A2", u"Lyr Display", false},
                                    {"MORV-B1", u"Lyr Display JW", true},
                                    {"MORV-B1", u"Lyr Display HX", false}};
    for (const DisplayCase& c : displays) {
        EXPECT_EQ(isDisplayOf(c.model, c.friendlyName), c.accepted) << c.model;
    }

    EXPECT_EQ(std::size(kResultCodeMap), 20u);
    EXPECT_EQ(lookUp(kResultCodeMap, -13), -16);
    // A key not in the map gives nullopt rather than a default, so callers decide what an unknown
    // code means.
    EXPECT_EQ(lookUp(kResultCodeMap, -20), std::nullopt);
    EXPECT_EQ(lookUp(kSessionStateMap, 8), 3);
    // 3 is a result in this map but no key: the lookup goes one way only.
    EXPECT_EQ(lookUp(kSessionStateMap, 3), std::nullopt);
}

TEST(BuiltinTables, EveryDataNameIsARecordAndKeysAreDistinctPerComponent) {
    for (const DataNameUse& use : kDataNameUses) {
        for (const auto name : use.names) {
            // Empty places in the fixed lists name no record and are skipped.
            if (!name.empty()) {
                EXPECT_GT(vaxo::zorq::records::recordSize(name), 0) << use.user << " " << name;
            }
        }
    }
    for (const ComponentKeys& component : kComponentKeys) {
        // A fresh set per component: two components may share a key, but one may not list it
        // twice.
        std::set<std::string_view> seen;
        for (const auto key : component.keys) {
            if (!key.empty()) {
                EXPECT_TRUE(seen.insert(key).second) << component.component << " " << key;
            }
        }
    }
}

}  // namespace
