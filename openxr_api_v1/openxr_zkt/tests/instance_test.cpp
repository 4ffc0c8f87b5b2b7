// Instance and system through the Khronos loader and the runtime manifest.
#include <filesystem>
#include <fstream>

#include "openxr_zkt/openxr_headers.hpp"
#include "platform/os/executable_path.hpp"
#include "support/xr_environment.hpp"
#include "support/xr_helpers.hpp"

namespace openxr_test {
namespace {

// Checks through the loader what an application is told about the runtime, its system and its
// extensions, and which instances it is refused. Each test sets up an XrEnvironment before its
// first OpenXR call, since that decides what the runtime finds. Instances come from
// CreateInstance, system ids from GetHmdSystem, and extension functions from Resolve, which has to
// be asked again for each instance. Every instance created is destroyed before the next one is
// made. An ASSERT ends the test where later steps need the result; an EXPECT lets it go on.
TEST(Instance, CreatesReportsAndDestroysThroughTheLoader) {
    XrEnvironment environment;
    std::uint32_t count = 0;
    ASSERT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, 0, &count, nullptr), XR_SUCCESS);
    // The first call, with capacity 0, only reports the count. Each element must carry its
    // structure type before the second call fills the array.
    std::vector<XrExtensionProperties> extensions(count, {XR_TYPE_EXTENSION_PROPERTIES});
    ASSERT_EQ(xrEnumerateInstanceExtensionProperties(nullptr, count, &count, extensions.data()), XR_SUCCESS);
    // The runtime's four graphics extensions, each able to create a session here, in its
    // order; the loader adds its own after them.
    ASSERT_GE(count, 4u);
    // Indexes 0 to 3 are in bounds because the count was asserted first. A changed order in the
    // runtime fails here even if all four names are still listed.
    EXPECT_STREQ(extensions[0].extensionName, "XR_KHR_D3D11_enable");
    EXPECT_EQ(extensions[0].extensionVersion, 9u);
    EXPECT_STREQ(extensions[1].extensionName, "XR_KHR_D3D12_enable");
    EXPECT_EQ(extensions[1].extensionVersion, 9u);
    EXPECT_STREQ(extensions[2].extensionName, "XR_KHR_opengl_enable");
    EXPECT_EQ(extensions[2].extensionVersion, 10u);
    EXPECT_STREQ(extensions[3].extensionName, "XR_MNDX_egl_enable");

    XrInstance instance = XR_NULL_HANDLE;
    ASSERT_EQ(CreateInstance(&instance), XR_SUCCESS);
    XrInstanceProperties properties{XR_TYPE_INSTANCE_PROPERTIES};
    ASSERT_EQ(xrGetInstanceProperties(instance, &properties), XR_SUCCESS);
    EXPECT_STREQ(properties.runtimeName, "Vaxo_Orvane_OpenXrRuntime");
    EXPECT_EQ(properties.runtimeVersion, XR_MAKE_VERSION(1, 0, 40));

    // The buffer also serves xrStructureTypeToString, as OpenXR gives both calls the same
    // 64-character limit.
    char text[XR_MAX_RESULT_STRING_SIZE];
    ASSERT_EQ(xrResultToString(instance, XR_ERROR_FUNCTION_UNSUPPORTED, text), XR_SUCCESS);
    EXPECT_STREQ(text, "XR_ERROR_FUNCTION_UNSUPPORTED");
    // A value without a name still succeeds and gets a generated text. Results of zero and above
    // count as success in OpenXR, so 1000000 takes the success prefix followed by its number.
    ASSERT_EQ(xrResultToString(instance, static_cast<XrResult>(1000000), text), XR_SUCCESS);
    EXPECT_STREQ(text, "XR_UNKNOWN_SUCCESS_1000000");
    ASSERT_EQ(xrStructureTypeToString(instance, XR_TYPE_SESSION_CREATE_INFO, text), XR_SUCCESS);
    EXPECT_STREQ(text, "XR_TYPE_SESSION_CREATE_INFO");

    XrSystemGetInfo get{XR_TYPE_SYSTEM_GET_INFO};
    get.formFactor = XR_FORM_FACTOR_HANDHELD_DISPLAY;
    XrSystemId system = XR_NULL_SYSTEM_ID;
    EXPECT_EQ(xrGetSystem(instance, &get, &system), XR_ERROR_FORM_FACTOR_UNSUPPORTED);
    // Replaces whatever the refused handheld request left in the id, so the queries below run on
    // the head-mounted system.
    system = GetHmdSystem(instance);
    EXPECT_EQ(system, 1u);
    XrSystemProperties systemProperties{XR_TYPE_SYSTEM_PROPERTIES};
    ASSERT_EQ(xrGetSystemProperties(instance, system, &systemProperties), XR_SUCCESS);
    EXPECT_STREQ(systemProperties.systemName, "VaxoZKT System");
    EXPECT_EQ(systemProperties.vendorId, 0x0BADFACEu);
    EXPECT_EQ(systemProperties.graphicsProperties.maxSwapchainImageWidth, 3840u);
    EXPECT_EQ(systemProperties.graphicsProperties.maxSwapchainImageHeight, 2160u);
    EXPECT_EQ(systemProperties.graphicsProperties.maxLayerCount, 16u);

    XrEnvironmentBlendMode mode{};
    // The mono view configuration is refused even though the instance, system and capacity are all
    // good, so the error can only come from the configuration type.
    EXPECT_EQ(xrEnumerateEnvironmentBlendModes(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_MONO, 1, &count,
                                               &mode),
              XR_ERROR_VIEW_CONFIGURATION_TYPE_UNSUPPORTED);
    ASSERT_EQ(xrEnumerateEnvironmentBlendModes(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 1, &count,
                                               &mode),
              XR_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(mode, XR_ENVIRONMENT_BLEND_MODE_OPAQUE);

    XrViewConfigurationType types[2];
    // The count returned is the number of entries written, not the capacity: 2 places are offered
    // and 1 is reported. The next call shows that an exact fit of 1 works too.
    EXPECT_EQ(xrEnumerateViewConfigurations(instance, system, 2, &count, types), XR_SUCCESS);  // room to spare
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(xrEnumerateViewConfigurations(instance, system, 1, &count, types), XR_SUCCESS);
    EXPECT_EQ(types[0], XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO);
    // Stereo has one view per eye. Checking views[1] below proves that the second element is
    // filled as well as the first.
    std::vector<XrViewConfigurationView> views(2, {XR_TYPE_VIEW_CONFIGURATION_VIEW});
    ASSERT_EQ(xrEnumerateViewConfigurationViews(instance, system, types[0], 2, &count, views.data()), XR_SUCCESS);
    EXPECT_EQ(views[1].recommendedImageRectWidth, 3840u);
    EXPECT_EQ(views[1].maxImageRectHeight, 2160u);

    // Without the extension the OpenGL requirements function does not resolve.
    EXPECT_EQ(Resolve<PFN_xrGetOpenGLGraphicsRequirementsKHR>(instance, "xrGetOpenGLGraphicsRequirementsKHR"),
              nullptr);
    EXPECT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
}

// A control-panel profile that is not JSON must not lock the application out: the instance is
// created and the damaged file is kept beside for the user.
TEST(Instance, ADamagedControlPanelProfileStillCreatesTheInstance) {
    XrEnvironment environment;
    const std::filesystem::path folder = environment.root() / "data" / "Vaxo" / "Orvane" / "config" / "openxr";
    std::filesystem::create_directories(folder);
    // The profile is found by the name of the running program, with .json added to the full file
    // name: a program called demo would use demo.json.
    const std::filesystem::path profile =
        folder / (vaxo::platform::currentExecutablePath().filename().string() + ".json");
    // The object is never closed, so it cannot parse. The temporary stream closes at the end of
    // this statement, which puts the text on disk before CreateInstance looks for it.
    std::ofstream(profile) << "{ \"numBuffers\": 2,";
    XrInstance instance = XR_NULL_HANDLE;
    ASSERT_EQ(CreateInstance(&instance), XR_SUCCESS);
    // The file is renamed rather than copied: the old name must be gone, and the suffix goes after
    // the whole name, as in demo.json.damaged.
    EXPECT_FALSE(std::filesystem::exists(profile));
    EXPECT_TRUE(std::filesystem::exists(profile.string() + ".damaged"));
    EXPECT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
    // The next instance starts without a profile.
    ASSERT_EQ(CreateInstance(&instance), XR_SUCCESS);
    EXPECT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
}

TEST(Instance, RefusesUnsupportedVersionsAndExtensions) {
    XrEnvironment environment;
    // One version is newer in its minor number and one in its major number. Both lie above the
    // 1.0.40 that the runtime reports as its own.
    for (const XrVersion version : {XR_MAKE_VERSION(1, 1, 0), XR_MAKE_VERSION(2, 0, 0)}) {
        XrInstance instance = XR_NULL_HANDLE;
        EXPECT_EQ(CreateInstance(&instance, {}, "openxr-test", version), XR_ERROR_API_VERSION_UNSUPPORTED) << version;
    }
    XrInstance instance = XR_NULL_HANDLE;
    // A refused creation yields no instance, so there is nothing to destroy here.
    EXPECT_EQ(CreateInstance(&instance, {"XR_KHR_vulkan_enable"}), XR_ERROR_EXTENSION_NOT_PRESENT);
}

TEST(Instance, GraphicsRequirementsResolveOnceTheirExtensionIsEnabled) {
    XrEnvironment environment;
    XrInstance instance = XR_NULL_HANDLE;
    // The Xlib and the EGL binding share the OpenGL requirements call.
    for (const char* extension : {"XR_KHR_opengl_enable", "XR_MNDX_egl_enable"}) {
        ASSERT_EQ(CreateInstance(&instance, {extension}), XR_SUCCESS);
        // Looked up anew on each pass, because the name resolves only for an instance that enabled
        // one of the two extensions.
        auto requirements =
            Resolve<PFN_xrGetOpenGLGraphicsRequirementsKHR>(instance, "xrGetOpenGLGraphicsRequirementsKHR");
        ASSERT_NE(requirements, nullptr) << extension;
        XrGraphicsRequirementsOpenGLKHR gl{XR_TYPE_GRAPHICS_REQUIREMENTS_OPENGL_KHR};
        // The id 1 is the very value GetHmdSystem returns in the first test. It is refused here
        // because this instance has not been asked for its system yet, so the order of these calls
        // matters.
        EXPECT_EQ(requirements(instance, 1, &gl), XR_ERROR_SYSTEM_INVALID);  // no system yet
        const XrSystemId system = GetHmdSystem(instance);
        // The C++ type is right but the type field names the Direct3D 11 structure. The runtime
        // has to go by the field, as that is all it can see behind the pointer.
        XrGraphicsRequirementsOpenGLKHR untyped{XR_TYPE_GRAPHICS_REQUIREMENTS_D3D11_KHR};
        EXPECT_EQ(requirements(instance, system, &untyped), XR_ERROR_VALIDATION_FAILURE);
        ASSERT_EQ(requirements(instance, system, &gl), XR_SUCCESS);
        EXPECT_EQ(gl.minApiVersionSupported, XR_MAKE_VERSION(4, 5, 0));
        EXPECT_EQ(gl.maxApiVersionSupported, XR_MAKE_VERSION(4, 6, 0));
        EXPECT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
    }

    // A new runtime object starts with every extension off again.
    ASSERT_EQ(CreateInstance(&instance), XR_SUCCESS);
    // The function resolved in both passes above, so a null here shows that enabled extensions do
    // not carry over from a destroyed instance.
    EXPECT_EQ(Resolve<PFN_xrGetOpenGLGraphicsRequirementsKHR>(instance, "xrGetOpenGLGraphicsRequirementsKHR"),
              nullptr);
    EXPECT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
}

TEST(Instance, SystemPropertiesFollowTheListedDisplay) {
    struct Case {
        const char* products;
        std::uint32_t width;
    };
    // One process per product list would be cleaner, but the list is read on every call.
    for (const Case& c : {Case{"Deviceless", 3840}, Case{"MORV-B1", 1080}, Case{"", 3840}}) {
        // Built inside the loop so that each pass puts its own product list in place before the
        // instance is created.
        XrEnvironment environment(c.products);
        XrInstance instance = XR_NULL_HANDLE;
        ASSERT_EQ(CreateInstance(&instance), XR_SUCCESS);
        const XrSystemId system = GetHmdSystem(instance);
        XrSystemProperties properties{XR_TYPE_SYSTEM_PROPERTIES};
        ASSERT_EQ(xrGetSystemProperties(instance, system, &properties), XR_SUCCESS);
        // The width follows the product: Deviceless expects 3840 and MORV-B1 1080. The product
        // list is printed on failure to tell the passes apart.
        EXPECT_EQ(properties.graphicsProperties.maxSwapchainImageWidth, c.width) << c.products;
        std::uint32_t count = 0;
        std::vector<XrViewConfigurationView> views(2, {XR_TYPE_VIEW_CONFIGURATION_VIEW});
        ASSERT_EQ(xrEnumerateViewConfigurationViews(instance, system, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO, 2,
                                                    &count, views.data()),
                  XR_SUCCESS);
        // The recommended view width must agree with the swapchain limit checked above, as an
        // application may size its images from either.
        EXPECT_EQ(views[0].recommendedImageRectWidth, c.width) << c.products;
        EXPECT_EQ(xrDestroyInstance(instance), XR_SUCCESS);
    }
}

}  // namespace
}  // namespace openxr_test
