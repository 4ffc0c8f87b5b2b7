// The shim loaded directly: an attach that cannot reach the runtime's negotiation leaves the
// export answering XR_ERROR_RUNTIME_FAILURE, and says why on the debug channel.
#include <gtest/gtest.h>
#include <openxr/openxr.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "platform/os/dynamic_library.hpp"
#include "platform/os/process.hpp"
#include "platform/os/registry.hpp"

namespace entryshim_test {
namespace {
namespace fs = std::filesystem;

using Negotiate = XrResult (*)(const void*, void*);

// One way for the attach to fail, with the line it must write. The last two members have defaults,
// so cases that loosen nothing can leave them out.
struct FailedAttach {
    const char* name;
    // "long" and "relative" are markers that the test turns into a path. "install" stands for the
    // test's own installation folder.
    const char* installPath;      // "" keeps the key store without the product
    const char* runtimeLibrary;   // what lib/libviewcore.so is a copy of; "" for none
    const char* expectedLine;
    const char* loosened = "";    // below the installation, made writable by others
    fs::perms mode{};
};

std::string fileText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// FailedAttach. Without it a failing case would be printed as raw bytes.
void PrintTo(const FailedAttach& c, std::ostream* out) { *out << c.name; }

// The shim does its work in a constructor function while it is being loaded, so the key store,
// files, permissions and working folder must all be in place before a test loads it.
class Attach : public ::testing::TestWithParam<FailedAttach> {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        root_ = fs::temp_directory_path() /
                ("orvane-entryshim-test-" + std::to_string(vaxo::platform::currentProcessId()));
        fs::create_directories(root_ / "install" / "lib");
        setenv("ORVANE_REGISTRY_FILE", (root_ / "registry.ini").c_str(), 1);
    }
    void TearDown() override {
        std::error_code error;
        // The error_code overload does not throw on a failed removal, so cleaning up cannot fail
        // the test.
        fs::remove_all(root_, error);
    }
    fs::path root_;
};

// "/tmp/" gives 5 characters and the fill 255. The attach refuses a size plus one above 260, and
// 261 is the first such value.
const std::string kLongPath = "/tmp/" + std::string(255, 'x');  // 260 characters, 261 bytes with the zero

const FailedAttach kFailedAttaches[] = {
    {"NoInstallPath", "", "", "entryshim: Failed to read registry key.\n"},
    {"InstallPathTooLong", "long", "", "entryshim: Failed to read registry key.\n"},
    // A relative path names the folder the application runs in, which holds a runtime here.
    {"RelativeInstallPath", "relative", VIEWCORE_LIBRARY_PATH, "entryshim: Failed to read registry key.\n"},
    // Each would load the real runtime but for the check.
    {"InstallFolderWritableByEveryone", "install", VIEWCORE_LIBRARY_PATH, " may be written by other users\n", ".",
     fs::perms(0777)},
    {"LibFolderWritableByTheGroup", "install", VIEWCORE_LIBRARY_PATH, " may be written by other users\n", "lib",
     fs::perms(0775)},
    {"RuntimeWritableByOthers", "install", VIEWCORE_LIBRARY_PATH, " may be written by other users\n",
     "lib/libviewcore.so", fs::perms(0757)},
    {"NoRuntimeLibrary", "install", "", "entryshim: Failed to load viewcore.dll.\n"},
    {"RuntimeWithoutNegotiation", "install", NOT_A_RUNTIME_LIBRARY_PATH,
     "entryshim: Failed to get xrNegotiateLoaderRuntimeInterface address.\n"},
};

TEST_P(Attach, FailsWithItsLineAndTheExportAnswersRuntimeFailure) {
    const FailedAttach& c = GetParam();
    const std::string kind = c.installPath;
    const std::string install = kind == "long" ? kLongPath : kind == "relative" ? "install/" : (root_ / "install").string() + "/";
    // With an empty kind nothing is written, so the key store file named in SetUp never comes into
    // being.
    if (!kind.empty()) {
        ASSERT_TRUE(vaxo::platform::writeRegistryString("SOFTWARE\\Vaxo Corporation\\Orvane", "Path", install));
    }
    const fs::path runtime = root_ / "install" / "lib" / "libviewcore.so";
    // Copied rather than linked, because the next step may change its permissions and must not
    // reach the built library.
    if (*c.runtimeLibrary != '\0') fs::copy_file(c.runtimeLibrary, runtime);
    if (*c.loosened != '\0') fs::permissions(root_ / "install" / c.loosened, c.mode);
    // Makes the relative "install/" lead to a folder that really holds the runtime, so only the
    // refusal of relative paths can stop it.
    fs::current_path(root_);

    ::testing::internal::CaptureStderr();
    // The attach runs inside this call, so its debug lines fall within the capture. It runs only
    // when the library is newly mapped, so a shim still loaded from an earlier case would write
    // nothing.
    auto shim = vaxo::platform::DynamicLibrary::load(ENTRYSHIM_LIBRARY_PATH);
    const std::string output = ::testing::internal::GetCapturedStderr();
    // A failed attach does not refuse the load, so the library must be there even in these cases.
    ASSERT_NE(shim, nullptr);
    EXPECT_NE(output.find(c.expectedLine), std::string::npos) << output;
    // The length is checked before the path is logged, so a path that is too long never appears in
    // the output.
    if (std::string(c.installPath) == "long") {
        EXPECT_EQ(output.find("Registry Path"), std::string::npos);
    }

    // In these cases a loadable runtime lies at the path, so its absence from the maps shows that
    // it was refused before loading, not loaded and then dropped.
    if (kind == "relative" || *c.loosened != '\0') {
        EXPECT_EQ(fileText("/proc/self/maps").find(runtime.string()), std::string::npos);
    }
    if (*c.loosened != '\0') {
        EXPECT_NE(output.find("entryshim: Failed to load viewcore.dll.\n"), std::string::npos) << output;
    }

    const auto negotiate = reinterpret_cast<Negotiate>(shim->symbol("xrNegotiateLoaderRuntimeInterface"));
    ASSERT_NE(negotiate, nullptr);
    // The export returns this code before it looks at its arguments, so null records are enough.
    EXPECT_EQ(negotiate(nullptr, nullptr), XR_ERROR_RUNTIME_FAILURE);
}

// The case name becomes part of the test name, so it must be unique and consist of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Cases, Attach, ::testing::ValuesIn(kFailedAttaches),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AttachLimit, AnInstallPathThatFitsTheBufferIsRead) {
    const fs::path registry = fs::temp_directory_path() /
                              ("orvane-entryshim-limit-" + std::to_string(vaxo::platform::currentProcessId()) + ".ini");
    setenv("ORVANE_REGISTRY_FILE", registry.c_str(), 1);
    // 5 and 254 characters make 259, and 259 + 1 is not above 260, so this is the longest path
    // accepted. No runtime lies there: the attach logs the path and then stops at the library.
    const std::string fits = "/tmp/" + std::string(254, 'y');  // 259 characters: 260 bytes with the zero
    ASSERT_TRUE(vaxo::platform::writeRegistryString("SOFTWARE\\Vaxo Corporation\\Orvane", "Path", fits));
    ::testing::internal::CaptureStderr();
    auto shim = vaxo::platform::DynamicLibrary::load(ENTRYSHIM_LIBRARY_PATH);
    const std::string output = ::testing::internal::GetCapturedStderr();
    std::error_code error;
    fs::remove(registry, error);
    EXPECT_NE(output.find("entryshim: Registry Path = " + fits + "\n"), std::string::npos) << output;
    EXPECT_NE(output.find("entryshim: Failed to load viewcore.dll.\n"), std::string::npos);
}

}  // namespace
}  // namespace entryshim_test
