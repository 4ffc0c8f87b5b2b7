/*
 * Tests DynamicLibrary against a small plugin: its symbols are found through the library object
 * alone, and a failed load gives no library but a reason.
 */
#include "platform/os/dynamic_library.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace vaxo::platform {
namespace {

constexpr const char* kAnswer = "orvane_test_plugin_answer";

TEST(DynamicLibraryTest, SymbolsComeFromTheLoadedLibraryOnly) {
    std::string error;
    const auto library = DynamicLibrary::load(PLATFORM_TEST_PLUGIN_PATH, &error);
    ASSERT_TRUE(library) << error;
    EXPECT_EQ(library->path(), PLATFORM_TEST_PLUGIN_PATH);
    const auto answer = reinterpret_cast<int (*)()>(library->symbol(kAnswer));
    // Stops the test here, as the next line would call through a null pointer.
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(library->symbol("no_such_symbol"), nullptr);
    // Loaded locally: the library's exports do not join the process-wide namespace.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, kAnswer), nullptr);
}

TEST(DynamicLibraryTest, FailuresSayWhy) {
    // An absent file, an existing file that is no library, and an empty path.
    const std::string paths[] = {"/nonexistent/libnothing.so", "/etc/hostname", ""};
    for (const std::string& path : paths) {
        std::string error;
        EXPECT_FALSE(DynamicLibrary::load(path, &error)) << path;
        EXPECT_FALSE(error.empty()) << path;
        // The error argument is optional; failing without it must work too.
        EXPECT_FALSE(DynamicLibrary::load(path)) << path;
    }
}

}  // namespace
}  // namespace vaxo::platform
