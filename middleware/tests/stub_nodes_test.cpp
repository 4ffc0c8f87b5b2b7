/*
 * Pins down what the stub nodes publish and how the node factory hands them out. Nodes are driven
 * through the NodeIF calls: a size query, onOutputData into a raw buffer, and string-keyed get and
 * set queries whose effect is then checked in the next record or in a second query. Expected
 * values are mostly compared exactly, since the stubs publish constants. The factory tests share
 * creators installed for the whole process, so a test that installs one has to take it out again
 * before the later tests run.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "middleware/graph/node_factory.hpp"
#include "middleware/node_config/node_config_creator.hpp"
#include "middleware/records/records.hpp"
#include "middleware/stub_nodes/stub_display_nodes.hpp"
#include "middleware/stub_nodes/stub_head_pose_node.hpp"
#include "support/middleware_test_support.hpp"

namespace {

using namespace vaxo::zorq;
namespace NodeFactory = middleware::NodeFactory;
using xr_recognizer_node_if::NodeIF;
using xr_recognizer_node_if::NodeResult;
using xr_recognizer_node_if::NodeStatus;
using viewcore::xr_middleware_xrsdkproto::StubDisplaySpecNode;
using viewcore::xr_middleware_xrsdkproto::StubHeadPoseNode;
using viewcore::xr_middleware_xrsdkproto::StubPoseValue;

// Fetches one record and checks that the node reported success and an update. onOutputData gets no
// buffer size, so `Record` has to be the type that belongs to `dataName`; a smaller one would be
// overrun. EXPECT is used because GoogleTest's ASSERT macros cannot stand in a function that
// returns a value.
template <typename Record>
Record output(NodeIF& node, const char* dataName) {
    Record record{};
    bool updated = false;
    const NodeResult result =
        node.onOutputData(dataName, reinterpret_cast<std::uint8_t*>(&record), &updated);
    EXPECT_EQ(result.status, NodeStatus::Success) << dataName;
    EXPECT_TRUE(updated) << dataName;
    return record;
}

// One stub with what it should report: `prefix` begins each of its result texts, and `outputs`
// pairs each data name with its record size in bytes.
struct StubCase {
    const char* nodeName;
    const char* prefix;
    std::vector<std::pair<const char*, std::int32_t>> outputs;
};

const StubCase kStubs[] = {
    {"System/Stub/DisplaySpec", "[stub-displayspec-node] ", {{"DisplaySpec", 20}}},
    {"System/Stub/WindowLayout", "[stub-windowlayout-node] ", {{"WindowLayout", 32}}},
    {"System/Stub/StubLfdCameraNode", "[stub-lfd-camera-node] ", {{"LfdCameraSettings", 1}}},
    {"System/Stub/StubLfdMiscParamNode",
     "[stub-lfd-miscparam-node] ",
     {{"LenticularLensSpec", 56}, {"LfdMiscParam", 128}, {"XglParam", 12}}},
};

// Runs each stub through start, stop and reset, then its size queries, then a name it does not
// serve. HeadPose is a real data name but belongs to none of these four, so each must refuse it.
TEST(StubNodes, SizesStatusRecordsAndUnsupportedNames) {
    for (const StubCase& c : kStubs) {
        const auto node = NodeFactory::createXrNode(c.nodeName, 0);
        ASSERT_TRUE(node) << c.nodeName;
        const std::string prefix = c.prefix;
        EXPECT_EQ(node->onStart().text(), prefix + "Success");
        EXPECT_EQ(node->onStop().status, NodeStatus::Success);
        EXPECT_EQ(node->onReset().status, NodeStatus::Success);
        for (const auto& [name, size] : c.outputs) {
            std::int32_t reported = -1;
            EXPECT_EQ(node->getOutputDataSize(name, &reported).status, NodeStatus::Success);
            EXPECT_EQ(reported, size) << c.nodeName << " " << name;
        }
        // Begins at 9 so that the 0 expected below must have been written by the refusing call.
        std::int32_t size = 9;
        const NodeResult unknown = node->getOutputDataSize("HeadPose", &size);
        EXPECT_EQ(size, 0);
        EXPECT_EQ(unknown.status, NodeStatus::Error);
        EXPECT_EQ(unknown.code, -1);
        EXPECT_EQ(unknown.text(), prefix + "Received an unsupported data name.");
        std::uint8_t scratch[256] = {};
        // Begins as true for the same reason: a refused name has to clear the flag, not just leave
        // it alone.
        bool updated = true;
        EXPECT_EQ(node->onOutputData("HeadPose", scratch, &updated).status, NodeStatus::Error);
        EXPECT_FALSE(updated);
    }
}

// The camera stub's copy of its record is a step of its own in a trace; the other stubs copy
// inside their output scope.
TEST(StubNodes, TheCameraStubTracesTheCopyOfItsRecord) {
    stub_lfd_camera_node::StubLfdCameraNode camera("System/Stub/StubLfdCameraNode", 0);
    StubDisplaySpecNode display("System/Stub/DisplaySpec", 0);
    const auto cameraScopes = middleware_test::tracedScopes([&] { output<lfd_camera_settings::LfdCameraSettings>(camera, "LfdCameraSettings"); });
    EXPECT_EQ(cameraScopes, (std::vector<std::string>{"StubLfdCameraNode::onOutputData",
                                                      "StubLfdCameraNode::copyLfdCameraSettings"}));
    const auto displayScopes = middleware_test::tracedScopes([&] { output<display_spec::DisplaySpec>(display, "DisplaySpec"); });
    EXPECT_EQ(displayScopes, (std::vector<std::string>{"StubDisplaySpecNode::onOutputData"}));
}

// This stub holds a display spec but serves it only as part of LfdMiscParam; asked for it by name,
// it refuses. The lens and xgl parts are available both ways and must agree.
TEST(StubNodes, MiscParamPublishesDisplaySpecOnlyInsideItsBundle) {
    const auto misc = NodeFactory::createXrNode("System/Stub/StubLfdMiscParamNode", 0);
    std::int32_t size = 1;
    EXPECT_EQ(misc->getOutputDataSize("DisplaySpec", &size).status, NodeStatus::Error);
    EXPECT_EQ(size, 0);
    const auto bundle = output<lfd_misc_param::LfdMiscParam>(*misc, "LfdMiscParam");
    const auto lens = output<lenticular_lens_spec::LenticularLensSpec>(*misc, "LenticularLensSpec");
    const auto xgl = output<xgl_param::XglParam>(*misc, "XglParam");
    // Compared byte by byte, so padding counts as well: the separate record and the part inside
    // the bundle must be identical images.
    EXPECT_EQ(std::memcmp(&bundle.lensSpec, &lens, sizeof lens), 0);
    EXPECT_EQ(std::memcmp(&bundle.xglParam, &xgl, sizeof xgl), 0);
    // Compared exactly as doubles. A value that had passed through a float, such as 498.7, would
    // no longer be equal.
    const double lensValues[] = {498.7, 848.0, 0.88, 1.53, 0.3057};
    const double published[] = {lens.param0, lens.param1, lens.param2, lens.param3, lens.param4};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(published[i], lensValues[i]) << i;
    }
    EXPECT_EQ(lens.param5, 29.88f);
    EXPECT_EQ(lens.param6, 89.64f);
    EXPECT_EQ(lens.param7, 24);
    EXPECT_EQ(xgl.param0, 4.8199782f);
    EXPECT_EQ(xgl.param1, 2.4996531f);
    EXPECT_EQ(xgl.param2, 9.5928783f);
    EXPECT_EQ(bundle.displaySpec.widthPx, 3840);
    EXPECT_EQ(bundle.displaySpec.tilt, 0.785398f);
    EXPECT_EQ(bundle.windowLayout.primaryMonitor.bottom, 1080);
}

// The two query names work in one direction each: display-name can only be read and enable-stereo
// can only be set.
TEST(StubNodes, DisplayNameAndStereoQueries) {
    StubDisplaySpecNode node("", 0);
    EXPECT_TRUE(node.DoesSupportGetQueryData("display-name"));
    EXPECT_FALSE(node.DoesSupportGetQueryData("enable-stereo"));
    EXPECT_TRUE(node.DoesSupportSetQueryData("enable-stereo"));
    EXPECT_FALSE(node.DoesSupportSetQueryData("display-name"));

    std::array<char, 16> zeroed{};
    ASSERT_EQ(node.GetDataWithQuery("display-name", zeroed.data(), zeroed.size()).status,
              NodeStatus::Success);
    // The name has 14 characters, so in a zeroed 16-byte buffer two zero bytes remain after it.
    EXPECT_EQ(std::string(zeroed.data(), 16), std::string("sample-display\0\0", 16));
    std::array<char, 16> filled;
    filled.fill('#');
    node.GetDataWithQuery("display-name", filled.data(), filled.size());
    // Byte 14 is the first one after the name. It keeps its '#', so no terminator is written, and
    // a caller who wants a C string has to zero the buffer first.
    EXPECT_EQ(filled[14], '#');
    // Eight bytes cannot hold the 14 characters; the call reports an error and does not pass off a
    // shortened name as success.
    std::array<char, 8> small{};
    EXPECT_EQ(node.GetDataWithQuery("display-name", small.data(), small.size()).status,
              NodeStatus::Error);

    // Has to exist before the set call, because only lines logged after it becomes the default
    // logger are captured.
    middleware_test::CapturedLog log;
    const std::uint8_t on = 1;
    const NodeResult set = node.SetDataWithQuery("enable-stereo", &on, 1);
    EXPECT_EQ(set.text(), "[stub-displayspec-node] Success");
    EXPECT_EQ(log.countContaining("SetDataWithQuery: query=enable-stereo, value=true"), 1u);
    const NodeResult other = node.SetDataWithQuery("display-name", &on, 1);
    EXPECT_EQ(other.text(), "[stub-displayspec-node] Received an unsupported query name.");
    // Read after stereo was switched on: the published display values are the same constants as
    // before.
    const auto record = output<display_spec::DisplaySpec>(node, "DisplaySpec");
    EXPECT_EQ(record.widthPx, 3840);
    EXPECT_EQ(record.heightPx, 2160);
    EXPECT_EQ(record.heightMm, 193.6224f);
    EXPECT_EQ(record.widthMm, 344.2176f);
    EXPECT_EQ(record.tilt, 0.785398f);
}

void expectPosition(const head_pose::ViewPose& view, float x, float y, float z) {
    EXPECT_NEAR(view.position[0], x, 1e-6f);
    EXPECT_NEAR(view.position[1], y, 1e-6f);
    EXPECT_NEAR(view.position[2], z, 1e-6f);
}

// Angles in radians in the order of ViewPose::fov: -30, 40, 0 and -45 degrees. The head and the
// first eye use this set, while the second eye has its own.
const std::array<float, 4> kHeadFrustum{-0.5235988f, 0.6981317f, 0.0f, -0.7853982f};
const std::array<float, 4> kSecondFrustum{-0.9018117f, 0.9257227f, 0.9138545f, -0.9138545f};

// With the default tolerance of 0 the angles must match exactly; pass a tolerance for angles that
// are computed.
void expectFrustum(const head_pose::ViewPose& view, const std::array<float, 4>& frustum,
                   float tolerance = 0.0f) {
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(view.fov[i], frustum[i], tolerance) << i;
    }
}

// View 0 is the head, and views 1 and 2 are the eyes at +0.0325 and -0.0325 along x, which makes
// them 0.065 apart. With no rotation set, all three share the identity orientation.
TEST(StubHeadPose, DefaultRecordFromPoseAndIpd) {
    StubHeadPoseNode node("", 0);
    const auto pose = output<head_pose::HeadPose>(node, "HeadPose");
    expectPosition(pose.views[0], 0.0f, 0.3f, -0.3f);
    expectPosition(pose.views[1], 0.0325f, 0.3f, -0.3f);
    expectPosition(pose.views[2], -0.0325f, 0.3f, -0.3f);
    for (const auto& view : pose.views) {
        EXPECT_EQ(view.orientation[3], 1.0f);
        EXPECT_EQ(view.orientation[0], 0.0f);
    }
    expectFrustum(pose.views[0], kHeadFrustum);
    expectFrustum(pose.views[1], kHeadFrustum);
    expectFrustum(pose.views[2], kSecondFrustum);
    EXPECT_EQ(pose.tracked, 1);
    EXPECT_EQ(pose.frameNumber, 0u);
    EXPECT_EQ(pose.timestamp, 0u);
    std::int32_t size = 0;
    // The size query answers 152 for a name the node does not know; only onOutputData checks the
    // name and refuses it.
    EXPECT_EQ(node.getOutputDataSize("Anything", &size).status, NodeStatus::Success);
    EXPECT_EQ(size, 152);
    std::uint8_t scratch[152];
    bool updated = true;
    EXPECT_EQ(node.onOutputData("Anything", scratch, &updated).text(),
              "[stub-headpose-node] Received an unsupported data name.");
    EXPECT_FALSE(updated);
}

// A pose set by query must come back byte for byte and move all three views. The eye offsets are
// turned by the head's rotation before they are added to its position.
TEST(StubHeadPose, SetPoseMovesHeadAndEyes) {
    StubHeadPoseNode node("", 0);
    const float half = std::sqrt(0.5f);
    const StubPoseValue set{{0.0f, half, 0.0f, half}, {0.1f, 0.2f, -0.5f}};  // 90 degrees about y
    ASSERT_EQ(node.SetDataWithQuery("stub-head-pose", &set, sizeof set).status, NodeStatus::Success);
    StubPoseValue got{};
    ASSERT_EQ(node.GetDataWithQuery("stub-head-pose", &got, sizeof got).status, NodeStatus::Success);
    EXPECT_EQ(std::memcmp(&got, &set, sizeof set), 0);

    const auto pose = output<head_pose::HeadPose>(node, "HeadPose");
    // rotate((0, 90deg, 0), (0.0325, 0, 0)) = (0, 0, -0.0325)
    expectPosition(pose.views[0], 0.1f, 0.2f, -0.5f);
    // The offset along x now points along z: -0.5 - 0.0325 = -0.5325 for the first eye and -0.5 +
    // 0.0325 = -0.4675 for the second.
    expectPosition(pose.views[1], 0.1f, 0.2f, -0.5325f);
    expectPosition(pose.views[2], 0.1f, 0.2f, -0.4675f);
    EXPECT_FLOAT_EQ(pose.views[1].orientation[1], half);

    const std::uint8_t value = 1;
    EXPECT_EQ(node.SetDataWithQuery("unknown-key", &value, 1).status, NodeStatus::Error);
    // 27 bytes are too few for the pose. The set is refused as a whole, and the read below shows
    // that the earlier pose is still stored.
    EXPECT_EQ(node.SetDataWithQuery("stub-head-pose", &set, 27).status, NodeStatus::Error);
    ASSERT_EQ(node.GetDataWithQuery("stub-head-pose", &got, sizeof got).status, NodeStatus::Success);
    EXPECT_EQ(std::memcmp(&got, &set, sizeof set), 0);
}

// With the flag on, the first eye alone gets a derived orientation and frustum; its position, the
// head and the second eye stay as in the default record.
TEST(StubHeadPose, LensShiftDerivesTheFirstEyeFromThePanel) {
    StubHeadPoseNode node("", 0);
    EXPECT_TRUE(node.DoesSupportSetQueryData("ga-lens-shift-enabled"));
    EXPECT_TRUE(node.DoesSupportGetQueryData("stub-head-pose"));
    EXPECT_FALSE(node.DoesSupportGetQueryData("display-name"));
    const std::uint8_t on = 1;
    ASSERT_EQ(node.SetDataWithQuery("ga-lens-shift-enabled", &on, 1).status, NodeStatus::Success);
    std::uint8_t flag = 0;
    node.GetDataWithQuery("ga-lens-shift-enabled", &flag, 1);
    EXPECT_EQ(flag, 1);

    const auto pose = output<head_pose::HeadPose>(node, "HeadPose");
    // 0.3826834 and 0.9238796 are the sine and cosine of 22.5 degrees, so the quaternion turns by
    // 45 degrees about x, which is the display's tilt of 0.785398.
    EXPECT_NEAR(pose.views[1].orientation[0], 0.3826834f, 1e-6f);
    EXPECT_EQ(pose.views[1].orientation[1], 0.0f);
    EXPECT_NEAR(pose.views[1].orientation[3], 0.9238796f, 1e-6f);
    // The angles agree with the panel size in DisplaySpec, in metres. The eye is sqrt(0.3² + 0.3²)
    // = 0.4243 away; half the width is 0.1721, so atan((0.1721 - 0.0325) / 0.4243) = 0.3179 and
    // atan((0.1721 + 0.0325) / 0.4243) = 0.4494. The height gives atan(0.1936 / 0.4243) = 0.4281,
    // and the remaining edge is level with the eye at 0. The expected values are rounded to four
    // places, hence the tolerance.
    expectFrustum(pose.views[1], {-0.3179f, 0.4494f, 0.4281f, 0.0f}, 1e-4f);
    expectPosition(pose.views[1], 0.0325f, 0.3f, -0.3f);
    expectFrustum(pose.views[0], kHeadFrustum);
    expectFrustum(pose.views[2], kSecondFrustum);
}

// Names are matched as they stand: another letter case, a trailing blank or an empty name gives no
// node.
TEST(NodeFactory, KnowsTheStubsByExactName) {
    struct Case {
        const char* name;
        bool known;
    };
    const Case cases[] = {
        {"System/Stub/HeadPose", true},       {"System/Stub/Headpose", false},
        {"System/Stub/HeadPose ", false},     {"", false},
        {"System/Stub/DisplaySpec", true},    {"System/Stub/WindowLayout", true},
        {"System/Stub/StubLfdCameraNode", true}, {"System/Stub/StubLfdMiscParamNode", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NodeFactory::createXrNode(c.name, 0) != nullptr, c.known) << c.name;
    }
    EXPECT_NE(dynamic_cast<StubHeadPoseNode*>(NodeFactory::createXrNode("System/Stub/HeadPose", 3).get()),
              nullptr);
}

// The return value of InstallNodeCreator tells whether the name accepts a creator at all. Built-in
// stubs, unknown names and near misses such as a trailing blank are turned down.
TEST(NodeFactory, InstalledCreatorsServeOnlyTheDeviceAndTrackingNames) {
    struct Case {
        const char* name;
        bool installs;
    };
    const Case cases[] = {
        {"System/OSE/Camera", true},          {"System/WnDevice/WnDeviceNode", true},
        {"System/Stub/HeadPose", false},      {"System/OSE/Camera ", false},
        {"System/Unknown/Node", false},       {"", false},
    };
    // Makes a StubHeadPoseNode whatever name it is installed for, so finding that class under a
    // camera name proves that the installed creator was used.
    constexpr NodeFactory::NodeCreator kStubCreator = [](std::int32_t graphId) -> std::unique_ptr<NodeIF> {
        return std::make_unique<StubHeadPoseNode>(std::string(), graphId);
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NodeFactory::InstallNodeCreator(c.name, kStubCreator), c.installs) << c.name;
    }
    EXPECT_NE(dynamic_cast<StubHeadPoseNode*>(NodeFactory::createXrNode("System/OSE/Camera", 4).get()), nullptr);
    // Nothing was installed for this name, so the factory returns null.
    EXPECT_EQ(NodeFactory::createXrNode("System/MORV/A1/Display", 0), nullptr);
    // A built-in stub keeps its own class whatever was offered for its name.
    EXPECT_NE(dynamic_cast<StubHeadPoseNode*>(NodeFactory::createXrNode("System/Stub/HeadPose", 0).get()), nullptr);
    EXPECT_EQ(dynamic_cast<StubHeadPoseNode*>(NodeFactory::createXrNode("System/Stub/DisplaySpec", 0).get()), nullptr);

    // A null creator takes the installed one out. Without this the creators would outlive the
    // test, and ThreadsForEveryBuiltinManifest, which expects no node under these names, would
    // find one.
    EXPECT_TRUE(NodeFactory::InstallNodeCreator("System/OSE/Camera", nullptr));
    EXPECT_TRUE(NodeFactory::InstallNodeCreator("System/WnDevice/WnDeviceNode", nullptr));
    EXPECT_EQ(NodeFactory::createXrNode("System/OSE/Camera", 0), nullptr);
}

// Builds a thread for each collected manifest without starting it. A thread object must come back
// even when the factory has no node for the name, and its node is then null.
TEST(NodeFactory, ThreadsForEveryBuiltinManifest) {
    // The device and tracking nodes are not in this build: their threads hold no node.
    const std::vector<std::string> laterNodes = {
        "System/GaDevice/GaDeviceNode", "System/MORV/A1/Display", "System/OSE/Camera",
        "System/WnDevice/WnDeviceNode", "System/SingleCamera/HeadPose"};
    middleware::NodeConfigCreator creator;
    std::vector<middleware::NodeManifest> all(32);
    std::int8_t count = 0;
    for (const char* product : {"MORV-A1", "MORV-A2", "MORV-B1", "Deviceless"}) {
        creator.getManifests(product, count, all);
    }
    middleware::BuffMng buffers;
    // `count` has gone through all four product calls; entries of the 32 beyond it are not looked
    // at.
    for (std::int8_t i = 0; i < count; ++i) {
        const auto& manifest = all[static_cast<std::size_t>(i)];
        const auto thread =
            NodeFactory::createNodeThread(manifest.NodeName, &buffers, "", manifest.DLL, 0);
        ASSERT_TRUE(thread);
        const bool later = std::find(laterNodes.begin(), laterNodes.end(), manifest.NodeName) !=
                           laterNodes.end();
        // Checks both directions: a listed name must have no node, and any other name must have
        // one.
        EXPECT_EQ(thread->node() == nullptr, later) << manifest.NodeName;
        EXPECT_EQ(thread->setting().Num, 128) << manifest.NodeName;
        EXPECT_EQ(thread->getState(), middleware::NodeThreadState::Inactive);
    }
}

}  // namespace
