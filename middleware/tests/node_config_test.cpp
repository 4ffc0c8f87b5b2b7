/*
 * Checks how a product id selects an ordered list of node manifests, and how YAML becomes
 * manifests and settings. The NodeConfig tests ask NodeConfigCreator for nodes by product or by
 * name, while the NodeYamlLoader tests hand the loader YAML as strings and then as files. Both
 * classes fill a struct or vector owned by the caller and report through an integer code or an
 * updated count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "middleware/node_config/node_config_creator.hpp"
#include "middleware/node_config/node_yaml_loader.hpp"
#include "support/middleware_test_support.hpp"

namespace {

using namespace vaxo::zorq::middleware;

// The count goes in as 0, so manifests are placed from index 0, and comes back as the number
// filled in. Thirty-two places leave room for the longest list expected here, the five nodes of
// Deviceless; a shorter vector could cut it off.
std::vector<std::string> nodeNamesFor(const std::string& productId) {
    NodeConfigCreator creator;
    std::vector<NodeManifest> places(32);
    std::int8_t count = 0;
    creator.getManifests(productId, count, places);
    std::vector<std::string> names;
    for (std::int8_t i = 0; i < count; ++i) {
        names.push_back(places[static_cast<std::size_t>(i)].NodeName);
    }
    return names;
}

struct ProductGraph {
    const char* productId;
    std::vector<std::string> nodes;
};

// The stub camera node turns up for every id here, even Unknown, because its manifest has an empty
// whitelist. It comes last for MORV-A1 but first for Deviceless, which fits one fixed order from
// which each product's nodes are picked.
TEST(NodeConfig, ProductSelectsItsNodesInManifestOrder) {
    const ProductGraph cases[] = {
        {"MORV-A1",
         {"System/MORV/A1/Display", "System/OSE/Camera", "System/SingleCamera/HeadPose",
          "System/Stub/StubLfdCameraNode"}},
        {"MORV-A2", {"System/GaDevice/GaDeviceNode", "System/Stub/StubLfdCameraNode"}},
        {"MORV-B1", {"System/WnDevice/WnDeviceNode", "System/Stub/StubLfdCameraNode"}},
        {"Deviceless",
         {"System/Stub/StubLfdCameraNode", "System/Stub/StubLfdMiscParamNode",
          "System/Stub/DisplaySpec", "System/Stub/HeadPose", "System/Stub/WindowLayout"}},
        // The whitelist comparison is exact.
        {"morv-a1", {"System/Stub/StubLfdCameraNode"}},
        {"Unknown", {"System/Stub/StubLfdCameraNode"}},
    };
    for (const ProductGraph& c : cases) {
        EXPECT_EQ(nodeNamesFor(c.productId), c.nodes) << c.productId;
    }
    EXPECT_EQ(NodeConfigCreator::manifestBuildResult(), 0);
    EXPECT_EQ(NodeConfigCreator::settingBuildResult(), 0);
}

// The count is both input and output. With 3 going in, MORV-A2's two nodes land at places 3 and 4
// and the count comes back as 5.
TEST(NodeConfig, ManifestsAppendFromTheGivenCountAndStopAtTheEnd) {
    NodeConfigCreator creator;
    std::vector<NodeManifest> places(6);
    places[2].NodeName = "kept";
    std::int8_t count = 3;
    creator.getManifests("MORV-A2", count, places);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(places[2].NodeName, "kept");
    EXPECT_EQ(places[3].NodeName, "System/GaDevice/GaDeviceNode");
    EXPECT_EQ(places[4].NodeName, "System/Stub/StubLfdCameraNode");

    // Deviceless has five nodes, but the vector's size is the limit: two are written and the count
    // stops at 2.
    std::vector<NodeManifest> two(2);
    count = 0;
    creator.getManifests("Deviceless", count, two);
    EXPECT_EQ(count, 2);
}

TEST(NodeConfig, ManifestCarriesOutputsWithLocations) {
    NodeConfigCreator creator;
    std::vector<NodeManifest> places(32);
    std::int8_t count = 0;
    creator.getManifests("MORV-A1", count, places);
    ASSERT_EQ(count, 4);
    const NodeManifest& camera = places[1];
    EXPECT_EQ(camera.DLL, "ose-camera-node.dll");
    EXPECT_TRUE(camera.InputData.empty());
    ASSERT_EQ(camera.OutputData.size(), 4u);
    for (const ManifestOutput& output : camera.OutputData) {
        EXPECT_EQ(output.Location, "Local") << output.Name;
    }
    const NodeManifest& tracking = places[2];
    EXPECT_EQ(tracking.InputData, (std::vector<std::string>{"CameraImage", "CameraIntrinsic",
                                                            "CameraExtrinsic", "DisplaySpec"}));
    EXPECT_TRUE(places[3].ProductWhiteList.empty());
}

TEST(NodeConfig, SettingsOfBuiltinNodes) {
    struct Case {
        const char* nodeName;
        float pollingCycle;
    };
    // The camera's 0 differs from the 4 that a setting keeps when its YAML has no PollingCycle, so
    // zero must survive as a value of its own.
    const Case cases[] = {{"System/OSE/Camera", 0.0f},
                          {"System/GaDevice/GaDeviceNode", 4.0f},
                          {"System/Stub/StubLfdMiscParamNode", 4.0f},
                          {"System/Stub/HeadPose", 4.0f}};
    NodeConfigCreator creator;
    for (const Case& c : cases) {
        NodeSetting setting;
        ASSERT_EQ(creator.getSetting(c.nodeName, setting), 0) << c.nodeName;
        EXPECT_EQ(setting.Num, 128) << c.nodeName;
        EXPECT_FALSE(setting.UseExternalModule) << c.nodeName;
        EXPECT_EQ(setting.PollingCycle, c.pollingCycle) << c.nodeName;
    }
    // An unknown name gives -1 and must leave the caller's struct alone; the 7 is there to make a
    // write visible.
    NodeSetting untouched;
    untouched.Num = 7;
    EXPECT_EQ(creator.getSetting("System/Nope", untouched), -1);
    EXPECT_EQ(untouched.Num, 7);
}

struct ManifestCase {
    const char* what;
    const char* text;
    int result;
};

// The codes tell the failures apart: -2 for a missing key, -3 for a key without its value, -4 for
// a value of the wrong kind and -7 for text that does not parse. A scalar or comment-only document
// does parse, so it counts as missing its keys. InputData and OutputData must be present but may
// be empty, unlike DLL.
TEST(NodeYamlLoader, ManifestTextsGiveTheirCodes) {
    const ManifestCase cases[] = {
        {"complete", "NodeName: a\nDLL: b\nInputData:\nOutputData:\n  - Name: X\n    Location: Shared\n",
         0},
        {"DLL empty", "NodeName: a\nDLL:\nInputData:\nOutputData:\n", -3},
        {"no NodeName", "DLL: b\nInputData:\nOutputData:\n", -2},
        {"no InputData", "NodeName: a\nDLL: b\nOutputData:\n", -2},
        {"no OutputData", "NodeName: a\nDLL: b\nInputData:\n", -2},
        {"input without Name", "NodeName: a\nDLL: b\nInputData:\n  - Other: x\nOutputData:\n", -2},
        {"output without Location",
         "NodeName: a\nDLL: b\nInputData:\nOutputData:\n  - Name: X\n", -2},
        {"NodeName a map", "NodeName: {x: 1}\nDLL: b\nInputData:\nOutputData:\n", -4},
        {"not YAML", "NodeName: [unclosed\n", -7},
        {"a scalar document", "just text", -2},
        {"only a comment", "# nothing\n", -2},
    };
    NodeYamlLoader loader;
    for (const ManifestCase& c : cases) {
        NodeManifest manifest;
        EXPECT_EQ(loader.createManifest(c.text, manifest), c.result) << c.what;
    }
}

// An entry with an empty or absent ProductId is skipped, so four entries give P1 and P2, whereas
// an input without Name fails the whole manifest with -2. Location is kept as written, even a word
// like Elsewhere.
TEST(NodeYamlLoader, ManifestListsKeepOrderAndSkipEmptyProducts) {
    NodeYamlLoader loader;
    NodeManifest manifest;
    ASSERT_EQ(loader.createManifest(R"(# comment
NodeName: n
DLL: d  # trailing comment
ProductWhiteList:
  - ProductId: P1
  - ProductId:
  - Other: x
  - ProductId: P2
InputData:
  - Name: I1
  - Name: I2
OutputData:
  - Name: O1
    Location: Local
  - Name: O2
    Location: Elsewhere
)",
                                    manifest),
              0);
    EXPECT_EQ(manifest.ProductWhiteList, (std::vector<std::string>{"P1", "P2"}));
    EXPECT_EQ(manifest.InputData, (std::vector<std::string>{"I1", "I2"}));
    ASSERT_EQ(manifest.OutputData.size(), 2u);
    EXPECT_EQ(manifest.OutputData[1].Name, "O2");
    EXPECT_EQ(manifest.OutputData[1].Location, "Elsewhere");
}

// Fields are checked after failures too. A missing or bad UseExternalModule still leaves Num at 3,
// while a bad Num leaves it at 0. PollingCycle is optional: text that is not a number keeps 4 and
// the result is still 0. 4294967296 is 2^32, one more than 32 bits can hold.
TEST(NodeYamlLoader, SettingTextsGiveTheirCodesAndValues) {
    struct Case {
        const char* what;
        const char* text;
        int result;
        std::int32_t num;
        float pollingCycle;
    };
    // Infinity equals itself and so fits the table's equality check; NaN does not, so it is tested
    // on its own after the loop.
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"complete", "Buffer:\n  Num: 16\n  UseExternalModule: true\n  PollingCycle: 2.5\n", 0, 16,
         2.5f},
        {"no PollingCycle keeps 4", "Buffer:\n  Num: 16\n  UseExternalModule: false\n", 0, 16, 4.0f},
        {"infinite PollingCycle", "Buffer:\n  Num: 1\n  UseExternalModule: false\n  PollingCycle: .inf\n",
         0, 1, inf},
        {"PollingCycle text keeps 4",
         "Buffer:\n  Num: 1\n  UseExternalModule: false\n  PollingCycle: soon\n", 0, 1, 4.0f},
        {"negative Num", "Buffer:\n  Num: -5\n  UseExternalModule: false\n", -4, 0, 4.0f},
        {"Num too large", "Buffer:\n  Num: 4294967296\n  UseExternalModule: false\n", -4, 0, 4.0f},
        {"Num empty", "Buffer:\n  Num:\n  UseExternalModule: false\n", -3, 0, 4.0f},
        {"no UseExternalModule", "Buffer:\n  Num: 3\n", -2, 3, 4.0f},
        {"UseExternalModule not boolean", "Buffer:\n  Num: 3\n  UseExternalModule: maybe\n", -4, 3,
         4.0f},
        {"no Buffer", "Other:\n  Num: 3\n", -2, 0, 4.0f},
        {"not YAML", "Buffer: {Num: 3", -7, 0, 4.0f},
    };
    NodeYamlLoader loader;
    for (const Case& c : cases) {
        NodeSetting setting;
        EXPECT_EQ(loader.createSetting(c.text, setting), c.result) << c.what;
        EXPECT_EQ(setting.Num, c.num) << c.what;
        EXPECT_EQ(setting.PollingCycle, c.pollingCycle) << c.what;
    }
    NodeSetting nan;
    ASSERT_EQ(loader.createSetting("Buffer:\n  Num: 1\n  UseExternalModule: no\n  PollingCycle: .nan\n",
                                   nan),
              0);
    EXPECT_TRUE(std::isnan(nan.PollingCycle));
}

TEST(NodeYamlLoader, FilesLoadLikeTexts) {
    namespace fs = std::filesystem;
    // "node-yaml" has nine characters, so index 9 is the one right after that prefix; it becomes a
    // dash before the name is used for a folder.
    const fs::path folder =
        fs::temp_directory_path() / middleware_test::uniqueName("node-yaml").replace(9, 1, "-");
    fs::create_directories(folder);
    const fs::path settingFile = folder / "setting.yml";
    // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
    // closed before the loader opens it.
    std::ofstream(settingFile) << "Buffer:\n  Num: 9\n  UseExternalModule: false\n  PollingCycle: 1\n";
    const fs::path manifestFile = folder / "manifest.yml";
    std::ofstream(manifestFile) << "NodeName: n\nDLL:\nInputData:\nOutputData:\n";

    NodeYamlLoader loader;
    NodeSetting setting;
    EXPECT_EQ(loader.loadSetting(settingFile.string(), setting), 0);
    EXPECT_EQ(setting.Num, 9);
    EXPECT_EQ(setting.PollingCycle, 1.0f);
    NodeManifest manifest;
    EXPECT_EQ(loader.loadManifest(manifestFile.string(), manifest), -3);
    EXPECT_EQ(loader.loadManifest((folder / "missing.yml").string(), manifest), -1);
    EXPECT_EQ(loader.loadSetting((folder / "missing.yml").string(), setting), -1);
    fs::remove_all(folder);
}

TEST(NodeYamlLoader, FailuresAreLoggedAsErrors) {
    // The capture has to exist before the loader runs. Each failure must be logged exactly once:
    // the first message names the empty key, the second quotes the text that did not parse.
    middleware_test::CapturedLog log;
    NodeYamlLoader loader;
    NodeManifest manifest;
    loader.createManifest("NodeName: a\nDLL:\nInputData:\nOutputData:\n", manifest);
    loader.createManifest("NodeName: [", manifest);
    EXPECT_EQ(log.countContaining("Hash value empty. (key : DLL)"), 1u);
    EXPECT_EQ(log.countContaining("bad data format : NodeName: ["), 1u);
}

}  // namespace
