#pragma once
// Whether the trace scopes a call opened hold the expected ones in order (others may lie between).
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vaxo::zorq::testing {

inline ::testing::AssertionResult OpenedInOrder(const std::vector<std::string>& opened,
                                                const std::vector<std::string>& expected) {
    std::size_t next = 0;
    for (const std::string& name : opened) {
        if (next < expected.size() && name == expected[next]) ++next;
    }
    if (next == expected.size()) return ::testing::AssertionSuccess();
    std::string text = "missing \"" + expected[next] + "\"; opened:";
    for (const std::string& name : opened) text += " " + name;
    return ::testing::AssertionFailure() << text;
}

}  // namespace vaxo::zorq::testing
