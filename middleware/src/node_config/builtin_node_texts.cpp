/*
 * Holds the YAML texts of the built-in nodes, one manifest and one setting for each.
 * NodeConfigCreator feeds both kinds through the YAML loader when it fills its tables, so the
 * texts must satisfy the loader's checks. A manifest and its setting are tied together only by the
 * node name, which has to be spelled the same in both tables. Manifests are literals, whereas
 * settings are generated from a name and a polling cycle, as nothing else differs between them.
 */
#include "middleware/node_config/builtin_node_texts.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace vaxo::zorq::middleware {

// The order here is the order in which NodeConfigCreator stores the manifests and hands them out.
// InputData and OutputData must be present even when empty, because the loader treats a missing
// key as an error and a null value as an empty list. Leaving out ProductWhiteList makes a node
// serve every product. The array size must match the number of texts: with too few, the remaining
// elements are empty views, which fail to load for want of a NodeName.
const std::array<std::string_view, 10> kBuiltinManifestTexts = {
    R"(# Head pose and display data reported by the MORV-A2 display itself.
NodeName: "System/GaDevice/GaDeviceNode"
DLL: "ga_device_node.dll"
ProductWhiteList:
  - ProductId: "MORV-A2"
InputData:
OutputData:
  - Name: "HeadPose"
    Location: "Shared"
  - Name: "WindowLayout"
    Location: "Shared"
  - Name: "DisplaySpec"
    Location: "Shared"
  - Name: "ZktDeviceSettings"
    Location: "Shared"
)",
    R"(# Display data of the MORV-A1 display, split from the camera board's parameters.
NodeName: "System/MORV/A1/Display"
DLL: "morv-a1-display-node.dll"
ProductWhiteList:
  - ProductId: "MORV-A1"
InputData:
  - Name: "LfdMiscParam"
OutputData:
  - Name: "DisplaySpec"
    Location: "Shared"
  - Name: "LenticularLensSpec"
    Location: "Shared"
  - Name: "WindowLayout"
    Location: "Shared"
  - Name: "XglParam"
    Location: "Shared"
)",
    R"(# The MORV-A1 camera; its data stay in the server process.
NodeName: "System/OSE/Camera"
DLL: "ose-camera-node.dll"
ProductWhiteList:
  - ProductId: "MORV-A1"
InputData:
OutputData:
  - Name: "CameraImage"
    Location: "Local"
  - Name: "CameraIntrinsic"
    Location: "Local"
  - Name: "CameraExtrinsic"
    Location: "Local"
  - Name: "LfdMiscParam"
    Location: "Local"
)",
    R"(# Eye positions and display data reported by the MORV-B1 display.
NodeName: "System/WnDevice/WnDeviceNode"
DLL: "wn_device_node.dll"
ProductWhiteList:
  - ProductId: "MORV-B1"
InputData:
OutputData:
  - Name: "HeadPose"
    Location: "Shared"
  - Name: "WindowLayout"
    Location: "Shared"
  - Name: "DisplaySpec"
    Location: "Shared"
  - Name: "LenticularLensSpec"
    Location: "Shared"
  - Name: "XglParam"
    Location: "Shared"
  - Name: "ShaderParam"
    Location: "Shared"
)",
    R"(# Head tracking on the MORV-A1 camera images.
NodeName: "System/SingleCamera/HeadPose"
DLL: "single-camera-head-tracking-node.dll"
ProductWhiteList:
  - ProductId: "MORV-A1"
InputData:
  - Name: "CameraImage"
  - Name: "CameraIntrinsic"
  - Name: "CameraExtrinsic"
  - Name: "DisplaySpec"
OutputData:
  - Name: "HeadPose"
    Location: "Shared"
)",
    R"(# Camera settings placeholder; part of every product's graph.
NodeName: "System/Stub/StubLfdCameraNode"
DLL: "stub-lfd-camera-node.dll"
InputData:
OutputData:
  - Name: "LfdCameraSettings"
    Location: "Shared"
)",
    R"(NodeName: "System/Stub/StubLfdMiscParamNode"
DLL: "stub-lfd-miscparam-node.dll"
ProductWhiteList:
  - ProductId: "Deviceless"
InputData:
OutputData:
  - Name: "LenticularLensSpec"
    Location: "Shared"
  - Name: "LfdMiscParam"
    Location: "Shared"
  - Name: "XglParam"
    Location: "Shared"
)",
    R"(NodeName: "System/Stub/DisplaySpec"
DLL: "stub-displayspec-node.dll"
ProductWhiteList:
  - ProductId: "Deviceless"
InputData:
OutputData:
  - Name: "DisplaySpec"
    Location: "Shared"
)",
    R"(NodeName: "System/Stub/HeadPose"
DLL: "stub-headpose-node.dll"
ProductWhiteList:
  - ProductId: "Deviceless"
InputData:
OutputData:
  - Name: "HeadPose"
    Location: "Shared"
)",
    R"(NodeName: "System/Stub/WindowLayout"
DLL: "stub-windowlayout-node.dll"
ProductWhiteList:
  - ProductId: "Deviceless"
InputData:
OutputData:
  - Name: "WindowLayout"
    Location: "Shared"
)",
};

namespace {

struct BuiltinSetting {
    // Must equal the NodeName of a manifest above; it becomes the key that getSetting searches
    // for.
    std::string_view nodeName;
    float pollingCycle;
};

// Every node keeps 128 slots per output and is driven by its thread, not by itself. The stubs
// only change when a setting reaches them, which wakes their thread at once; between settings
// they republish at the 4 ms pace so that readers checking stamps see fresh ones, instead of
// rewriting identical records without pause on a whole core each.
constexpr BuiltinSetting kBuiltinSettings[] = {
    {"System/GaDevice/GaDeviceNode", 4.0f},
    {"System/MORV/A1/Display", 0.0f},  // has inputs: never polled
    {"System/OSE/Camera", 0.0f},
    {"System/WnDevice/WnDeviceNode", 0.0f},
    {"System/SingleCamera/HeadPose", 0.0f},  // has inputs: never polled
    {"System/Stub/StubLfdCameraNode", 4.0f},
    {"System/Stub/StubLfdMiscParamNode", 4.0f},
    {"System/Stub/DisplaySpec", 4.0f},
    {"System/Stub/HeadPose", 4.0f},
    {"System/Stub/WindowLayout", 4.0f},
};

std::string settingText(float pollingCycle) {
    // The indentation puts the three values under Buffer, where loadSettingData looks for them.
    // Without an L specifier fmt ignores the locale, so a fraction is written with a point.
    return fmt::format("Buffer:\n  Num: 128\n  UseExternalModule: false\n  PollingCycle: {}\n",
                       pollingCycle);
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& builtinSettingTexts() {
    // Built on the first call. Initialisation of a local static is thread-safe, and the returned
    // reference stays valid until static destruction.
    static const auto texts = [] {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const BuiltinSetting& setting : kBuiltinSettings) {
            pairs.emplace_back(std::string(setting.nodeName), settingText(setting.pollingCycle));
        }
        // Orders the pairs by node name: "System/WnDevice/WnDeviceNode", fourth in the table,
        // moves to the end.
        std::sort(pairs.begin(), pairs.end());
        return pairs;
    }();
    return texts;
}

}  // namespace vaxo::zorq::middleware
