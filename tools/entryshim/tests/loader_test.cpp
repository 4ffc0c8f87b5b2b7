// The real Khronos loader, given a manifest that names the shim, reaches the runtime library
// of the installation that the key store names.
#include <gtest/gtest.h>
#include <openxr/openxr.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "camera_kit_libraries.hpp"
#include "platform/os/registry.hpp"
#include "xr_environment.hpp"
#include "xr_helpers.hpp"

namespace entryshim_test {
namespace {
namespace fs = std::filesystem;

class ThroughTheLoader : public ::testing::Test {
protected:
    void SetUp() override {
        // The Khronos loader takes its manifest from this variable instead of looking up the
        // system's active runtime.
        setenv("XR_RUNTIME_JSON", ENTRYSHIM_MANIFEST_PATH, 1);
        fs::create_symlink(VIEWCORE_LIBRARY_PATH, environment_.root() / "install" / "lib" / "libviewcore.so");
    }
    openxr_test::XrEnvironment environment_;
};

// Each line must follow the one before it.
void ExpectLinesInOrder(const std::string& output, const std::vector<std::string>& lines) {
    // Each search starts behind the previous match, so a line that occurs only earlier in the
    // output counts as missing. The assertion returns from this function alone, not from the
    // calling test.
    std::size_t at = 0;
    for (const std::string& line : lines) {
        const std::size_t found = output.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing in order: " << line << "\n" << output;
        at = found + line.size();
    }
}

TEST_F(ThroughTheLoader, CreatesAnInstanceOfTheRuntimeWithoutTheCameraKit) {
    ::testing::internal::CaptureStderr();
    XrInstance instance = XR_NULL_HANDLE;
    const XrResult created = openxr_test::CreateInstance(&instance);
    XrInstanceProperties properties{XR_TYPE_INSTANCE_PROPERTIES, nullptr, 0, {}};
    // If creation failed, its error is carried over and no call is made on a null instance.
    const XrResult read = created == XR_SUCCESS ? xrGetInstanceProperties(instance, &properties) : created;
    // Nothing is asserted until the instance is destroyed and the capture ended, so a failure
    // leaves neither behind and its message can show the output.
    if (instance != XR_NULL_HANDLE) xrDestroyInstance(instance);
    const std::string output = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(created, XR_SUCCESS) << output;
    ASSERT_EQ(read, XR_SUCCESS);
    EXPECT_STREQ(properties.runtimeName, "Vaxo_Orvane_OpenXrRuntime");

    std::vector<std::string> lines{"entryshim: DLL_PROCESS_ATTACH\n",
                                   "entryshim: Registry Path = " + (environment_.root() / "install").string() + "/\n"};
    // This machine has no camera kit: every kit library fails and the attach goes on.
    for (const auto& kit : vaxo::entryshim::kCameraKitLibraries) {
        // The expected paths come from the shim's own table and helper, so a library added there
        // is expected here too, in the same order.
        lines.push_back("entryshim: Failed to load " + vaxo::entryshim::cameraKitLibraryPath(kit) + "\n");
    }
    lines.push_back("entryshim: Successfully loaded viewcore.dll.\n");
    lines.push_back("entryshim: Successfully got xrNegotiateLoaderRuntimeInterface address.\n");
    ExpectLinesInOrder(output, lines);
}

// The installation is complete and its runtime would load. Only the product name in the key
// differs, and "Orvane2" begins with the name that the shim looks for, so a match by prefix would
// be caught.
TEST_F(ThroughTheLoader, AnInstallationOfAnotherProductIsNotConsulted) {
    const std::string install = (environment_.root() / "install").string() + "/";
    // Replaces the environment's key store with a new file, so that the only entry is the other
    // product's.
    setenv("ORVANE_REGISTRY_FILE", (environment_.root() / "other-registry.ini").c_str(), 1);
    ASSERT_TRUE(vaxo::platform::writeRegistryString("SOFTWARE\\Vaxo Corporation\\Orvane2", "Path", install));
    ::testing::internal::CaptureStderr();
    XrInstance instance = XR_NULL_HANDLE;
    const XrResult created = openxr_test::CreateInstance(&instance);
    if (instance != XR_NULL_HANDLE) xrDestroyInstance(instance);
    const std::string output = ::testing::internal::GetCapturedStderr();
    // The shim is still loaded and its export found, but the negotiation answers with a failure,
    // so the loader cannot create an instance.
    EXPECT_NE(created, XR_SUCCESS);
    EXPECT_NE(output.find("entryshim: Failed to read registry key.\n"), std::string::npos) << output;
}

}  // namespace
}  // namespace entryshim_test
