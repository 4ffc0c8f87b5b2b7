// The control panel's depth smoothing for a wall-mounted display reaches the MORV-A2 node at
// frame end. The node then smooths the tracker's head positions, so that a step of the reported
// head arrives in the session's view pose in several smaller steps; without the setting it
// arrives at once.
#include <openxr/openxr.h>

#include <cmath>
#include <fstream>
#include <thread>

#include "platform/os/executable_path.hpp"
#include "support/action_helpers.hpp"
#include "support/morv_a2_display.hpp"
#include "support/xr_environment.hpp"

namespace openxr_test {
namespace {

namespace fs = std::filesystem;
using qxz::ga_dev::testing::HidReport;

// The control panel's profile of this program, read when the instance is created.
struct PanelProfile {
    PanelProfile(const XrEnvironment& environment, bool depthSmoothing) {
        const fs::path folder = environment.root() / "data" / "Vaxo" / "Orvane" / "config" / "openxr";
        fs::create_directories(folder);
        std::ofstream(folder / (vaxo::platform::currentExecutablePath().filename().string() + ".json"))
            << R"({"position": {"x": 0, "y": 0, "z": 0}, "orientation": {"x": 0, "y": 0, "z": 0}, "height": 0,)"
            << R"( "worldScale": 1, "isWallmount": true, "numBuffers": 2, "isDepthSmoothing": )"
            << (depthSmoothing ? "true" : "false") << "}";
    }
};

float Distance(const XrVector3f& a, const XrVector3f& b) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

struct MorvA2Session {
    explicit MorvA2Session(bool depthSmoothing) : profile(environment, depthSmoothing) {}

    // Reports `head` to the tracker and ends frames until the located view stands still.
    std::optional<XrVector3f> SettleAt(std::array<float, 3> head) {
        report.position = head;
        std::optional<XrVector3f> last;
        int still = 0;
        const bool settled = waitUntil(std::chrono::seconds(60), [&] {
            Send();
            frame = EmptyFrame(app.session);
            const std::optional<XrVector3f> now = ViewPosition();
            still = now && last && Distance(*now, *last) < 1e-5f ? still + 1 : 0;
            last = now;
            return still >= 20;
        });
        return settled ? last : std::nullopt;
    }

    // The view positions the session shows while the head moves from where it settled to `head`.
    std::vector<XrVector3f> Follow(std::array<float, 3> head) {
        report.position = head;
        std::vector<XrVector3f> seen;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (std::chrono::steady_clock::now() < until) {
            Send();
            if (const auto now = ViewPosition()) seen.push_back(*now);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return seen;
    }

    void Send() {
        ++report.frameCounter;
        report.timestamp += 1000;
        a2.simulated.send(report);
    }

    std::optional<XrVector3f> ViewPosition() {
        XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
        if (xrLocateSpace(view, local, frame.predictedDisplayTime, &location) != XR_SUCCESS ||
            !(location.locationFlags & XR_SPACE_LOCATION_POSITION_VALID_BIT)) {
            return std::nullopt;
        }
        return location.pose.position;
    }

    XrSpace ReferenceSpace(XrReferenceSpaceType type) {
        const XrReferenceSpaceCreateInfo info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO, nullptr, type, {{0, 0, 0, 1}, {0, 0, 0}}};
        XrSpace space = XR_NULL_HANDLE;
        EXPECT_EQ(xrCreateReferenceSpace(app.session, &info, &space), XR_SUCCESS);
        return space;
    }

    MorvA2Display a2;
    XrEnvironment environment{"MORV-A2", 50, kMorvA2GraphId};
    PanelProfile profile;
    GlApplication app;
    XrSpace local = XR_NULL_HANDLE, view = XR_NULL_HANDLE;
    XrFrameState frame{};
    HidReport report;
};

TEST(DepthSmoothing, AWallMountedMorvA2SmoothsTheHeadPoseOnlyWhenTheProfileSaysSo) {
    const struct {
        bool depthSmoothing;
        bool stepsBetween;
    } cases[] = {{true, true}, {false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depthSmoothing ? "depth smoothing" : "no depth smoothing");
        MorvA2Session t(c.depthSmoothing);
        ASSERT_EQ(t.app.CreateSession(), XR_SUCCESS);
        t.local = t.ReferenceSpace(XR_REFERENCE_SPACE_TYPE_LOCAL);
        t.view = t.ReferenceSpace(XR_REFERENCE_SPACE_TYPE_VIEW);
        t.frame = BeginFocused(t.app.session);
        const auto from = t.SettleAt({0.0f, 0.3f, -0.5f});
        ASSERT_TRUE(from.has_value());
        const std::vector<XrVector3f> seen = t.Follow({0.0f, 0.5f, -0.5f});
        ASSERT_FALSE(seen.empty());
        const XrVector3f to = seen.back();
        const float step = Distance(*from, to);
        ASSERT_GT(step, 0.1f);  // the head moved 0.2 m, and the view with it
        const bool between = std::any_of(seen.begin(), seen.end(), [&](const XrVector3f& p) {
            return Distance(p, *from) > 0.1f * step && Distance(p, to) > 0.1f * step;
        });
        EXPECT_EQ(between, c.stepsBetween);
    }
}

}  // namespace
}  // namespace openxr_test
