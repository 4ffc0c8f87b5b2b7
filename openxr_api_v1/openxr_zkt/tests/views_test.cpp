// Spaces, views and the helper exports on a running Deviceless session, checked against the
// session core's own cached poses and projections (read through viewcore's native exports)
// and the display-frame formulas written out here.
#include <openxr/openxr.h>

#include <glm/gtc/quaternion.hpp>

#include <optional>
#include <vector>

#include "openxr_zkt/helper_exports.hpp"
#include "platform/os/dynamic_library.hpp"
#include "session/vaxo_zorq_api.hpp"
#include "support/action_helpers.hpp"
#include "support/xr_environment.hpp"

namespace openxr_test {
namespace {

namespace native = vaxo::zorq::viewcore;

// viewcore's exports, from the library the loader has loaded.
struct Viewcore {
    // Has to stay the first member: initialisers run in declaration order, and the function
    // pointers below are looked up through this library.
    std::unique_ptr<vaxo::platform::DynamicLibrary> library = vaxo::platform::DynamicLibrary::load(VIEWCORE_LIBRARY_PATH);
    template <class Function>
    Function* Get(const char* name) const {
        return reinterpret_cast<Function*>(library->symbol(name));
    }
// Declares a member with the export's own name and looks it up by that name. The type comes from
// the global declaration, so a changed signature carries over to the calls here.
#define VIEWCORE_EXPORT(name) decltype(::name)* name = Get<decltype(::name)>(#name);
    VIEWCORE_EXPORT(vaxo_openxrSetViewSpaceScale)
    VIEWCORE_EXPORT(vaxo_openxrUpdateSpacePose)
    VIEWCORE_EXPORT(vaxo_openxrSetCameraWindowEnabled)
    VIEWCORE_EXPORT(vaxo_openxrGetCameraWindowEnabled)
    VIEWCORE_EXPORT(vaxo_openxrSetCrosstalkCorrectionSettings)
    VIEWCORE_EXPORT(vaxo_openxrGetCrosstalkCorrectionSettings)
#undef VIEWCORE_EXPORT
};

// The native session behind the application's OpenXR session, joined through viewcore's exports
// (the OpenXR handle is the runtime's own id, not the native session): every creation for the
// same device shares one session. Let go before the OpenXR session is destroyed.
class JoinedNativeSession {
public:
    // Lists the devices and creates a session on the first one, which the application's session
    // must already be using. Without a device session_ stays null, which the test has to check
    // before it uses get().
    explicit JoinedNativeSession(const Viewcore& core) : core_(core) {
        std::uint64_t count = 0;
        EXPECT_EQ(core_.Get<decltype(native::vaxo_zorqGetDeviceNum)>("vaxo_zorqGetDeviceNum")("Orvane", &count), 0);
        if (count == 0) return;
        std::vector<native::DeviceEnumerationRecord> devices(count);
        EXPECT_EQ(core_.Get<decltype(native::vaxo_zorqEnumerateDevices)>("vaxo_zorqEnumerateDevices")("Orvane", count,
                                                                                                   devices.data()),
                  0);
        // The creation is expected to return this code instead of 0, because the device already
        // has a session; a 0 here fails the expectation.
        constexpr std::int32_t kJoined = -6;
        EXPECT_EQ(core_.Get<decltype(native::vaxo_zorqCreateSession)>("vaxo_zorqCreateSession")("Orvane", &devices[0], 1,
                                                                                             0, &session_),
                  kJoined);
    }
    ~JoinedNativeSession() {
        // Gives back only a session that was really obtained.
        if (session_ != nullptr) core_.Get<decltype(native::vaxo_zorqDestroySession)>("vaxo_zorqDestroySession")(&session_);
    }
    // A copy would destroy the same native session a second time.
    JoinedNativeSession(const JoinedNativeSession&) = delete;
    JoinedNativeSession& operator=(const JoinedNativeSession&) = delete;
    native::XrSession* get() const { return session_; }

private:
    // Held by reference and used again in the destructor, so the Viewcore must outlive this
    // object.
    const Viewcore& core_;
    native::XrSession* session_ = nullptr;
};

// The tracking frame turned half about the vertical axis, positions scaled.
XrPosef ToDisplayFrame(const native::Pose& p, float scale) {
    // glm's constructor takes w first. Negating w and y is, up to the sign of the whole
    // quaternion, the same as negating x and z, which matches the two position axes negated below.
    // An identity orientation becomes w = -1, still no rotation. At scale 10 the position (0.1,
    // 0.2, 0.3) becomes (-1, 2, -3).
    glm::quat q(-p.orientation.w, p.orientation.x, -p.orientation.y, p.orientation.z);
    q = glm::normalize(q);
    return {{q.x, q.y, q.z, q.w}, {-p.position.x * scale, p.position.y * scale, -p.position.z * scale}};
}

// Compares component by component, after turning the expected quaternion to the side of the actual
// one by the sign of their dot product. For actual w = 1 and expected w = -1 the product is -1, so
// the expected w is flipped and both read 1.
void ExpectPose(const XrPosef& actual, const XrPosef& expected, float tolerance = 1e-4f) {
    // q and -q are one rotation.
    const float sign = actual.orientation.w * expected.orientation.w + actual.orientation.x * expected.orientation.x +
                               actual.orientation.y * expected.orientation.y +
                               actual.orientation.z * expected.orientation.z <
                           0.0f
                           ? -1.0f
                           : 1.0f;
    EXPECT_NEAR(actual.orientation.x, sign * expected.orientation.x, tolerance);
    EXPECT_NEAR(actual.orientation.y, sign * expected.orientation.y, tolerance);
    EXPECT_NEAR(actual.orientation.z, sign * expected.orientation.z, tolerance);
    EXPECT_NEAR(actual.orientation.w, sign * expected.orientation.w, tolerance);
    EXPECT_NEAR(actual.position.x, expected.position.x, tolerance);
    EXPECT_NEAR(actual.position.y, expected.position.y, tolerance);
    EXPECT_NEAR(actual.position.z, expected.position.z, tolerance);
}

// Brings a session up to the point where views can be located, in a fixed order: the application's
// session, the native session joined to it, the two spaces, the focused frame, and then a wait for
// tracking data.
struct RunningViews {
    RunningViews() {
        EXPECT_EQ(app.CreateSession(), XR_SUCCESS);
        // Only possible now, since joining needs the session that the application has just
        // created.
        nativeSession.emplace(core);
        local = ReferenceSpace(XR_REFERENCE_SPACE_TYPE_LOCAL);
        view = ReferenceSpace(XR_REFERENCE_SPACE_TYPE_VIEW);
        frame = BeginFocused(app.session);
        // Locating can succeed before there are poses, with all flags clear, so the wait goes on
        // until a flag is set. A constructor cannot use gtest's ASSERT macros, so the outcome is
        // kept in running and each test asserts it.
        running = waitUntil(std::chrono::seconds(20), [&] {
            XrViewState state{XR_TYPE_VIEW_STATE};
            XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
            return Locate(local, state, views) == XR_SUCCESS && state.viewStateFlags != 0;
        });
    }

    // The default offset is the identity: the orientation comes first with w last, then the
    // position.
    XrSpace ReferenceSpace(XrReferenceSpaceType type, XrPosef offset = {{0, 0, 0, 1}, {0, 0, 0}}) {
        const XrReferenceSpaceCreateInfo info{XR_TYPE_REFERENCE_SPACE_CREATE_INFO, nullptr, type, offset};
        XrSpace space = XR_NULL_HANDLE;
        EXPECT_EQ(xrCreateReferenceSpace(app.session, &info, &space), XR_SUCCESS);
        return space;
    }

    // Uses the time of the one frame begun in the constructor, so all locations in a test ask for
    // the same moment. The array behind views must hold two elements, each with its type set.
    XrResult Locate(XrSpace base, XrViewState& state, XrView* views) {
        const XrViewLocateInfo info{XR_TYPE_VIEW_LOCATE_INFO, nullptr, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                    frame.predictedDisplayTime, base};
        std::uint32_t count = 0;
        return xrLocateViews(app.session, &info, &state, 2, &count, views);
    }

    XrSpaceLocation LocateSpace(XrSpace space, XrSpace base) {
        XrSpaceLocation location{XR_TYPE_SPACE_LOCATION};
        EXPECT_EQ(xrLocateSpace(space, base, frame.predictedDisplayTime, &location), XR_SUCCESS);
        return location;
    }

    // The session core's cached pose `index`, as xrLocateViews reads it.
    native::Pose Cached(std::int32_t index) {
        // The cache is updated before each read, so the pose is not one left from an earlier
        // update. The tracked flag is fetched but not looked at.
        auto* update = core.Get<decltype(native::vaxo_zorqUpdateTrackingResultCache)>("vaxo_zorqUpdateTrackingResultCache");
        auto* get = core.Get<decltype(native::vaxo_zorqGetCachedPose)>("vaxo_zorqGetCachedPose");
        native::XrSession* const session = nativeSession->get();
        native::Pose pose{};
        std::uint8_t tracked = 0;
        EXPECT_EQ(update(session), 0);
        EXPECT_EQ(get(session, index, &pose, &tracked), 0);
        return pose;
    }

    // The order of these members matters. The environment comes first, so its variables are set
    // before the application is made, and it goes last, after the session has ended. The joined
    // session is declared after core, whose library its destructor still calls.
    XrEnvironment environment;
    GlApplication app;
    Viewcore core;
    std::optional<JoinedNativeSession> nativeSession;  // after the session is made, gone before it
    XrSpace local = XR_NULL_HANDLE, view = XR_NULL_HANDLE;
    XrFrameState frame{};
    bool running = false;
};

// Reads the poses and frustums from the native session once, then expects the OpenXR calls to give
// the same values after the change of frame, scale and base space. The poses must therefore stay
// within the tolerance of ExpectPose while the test runs.
TEST(Views, EyesAndFieldsOfViewComeFromTheCachedPoses) {
    RunningViews t;
    ASSERT_TRUE(t.running);
    auto* projection = t.core.Get<decltype(native::vaxo_zorqGetProjection)>("vaxo_zorqGetProjection");
    native::XrSession* const session = t.nativeSession->get();
    ASSERT_NE(session, nullptr);
    // Index 0 is the head, 1 the left eye and 2 the right eye.
    const native::Pose left = t.Cached(1), right = t.Cached(2), head = t.Cached(0);
    ASSERT_NE(left.position.x, right.position.x);  // the stub tracks both eyes
    native::ProjectionFrustum leftFov{}, rightFov{};
    ASSERT_EQ(projection(session, 1, &leftFov), 0);
    ASSERT_EQ(projection(session, 2, &rightFov), 0);

    // The scale expected before anything has set one; the same value is put back further down.
    constexpr float kDefaultScale = 10.0f;
    const XrPosef stageOffset{{0, 0, 0, 1}, {0.0f, 0.5f, 0.0f}};
    const struct {
        const char* name;
        XrSpace base;
        XrVector3f shift;  // the base's own offset, taken off every view
    } bases[] = {
        {"local", t.local, {0, 0, 0}},
        {"stage with an offset", t.ReferenceSpace(XR_REFERENCE_SPACE_TYPE_STAGE, stageOffset), stageOffset.position},
    };
    for (const auto& b : bases) {
        SCOPED_TRACE(b.name);
        XrViewState state{XR_TYPE_VIEW_STATE};
        XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
        ASSERT_EQ(t.Locate(b.base, state, views), XR_SUCCESS);
        // 15 is all four flags together: orientation and position, each both valid and tracked.
        EXPECT_EQ(state.viewStateFlags, 15u);
        for (int i = 0; i < 2; ++i) {
            XrPosef expected = ToDisplayFrame(i == 0 ? left : right, kDefaultScale);
            // Subtracting is enough because the offset has no rotation. An eye at height 2.0 in
            // the local space is expected at 1.5 from the stage space raised by 0.5. The stage
            // without its offset is thus taken to coincide with the local space.
            expected.position = {expected.position.x - b.shift.x, expected.position.y - b.shift.y,
                                 expected.position.z - b.shift.z};
            ExpectPose(views[i].pose, expected);
            const native::ProjectionFrustum& fov = i == 0 ? leftFov : rightFov;
            // Compared exactly, without a tolerance: the angles are expected to be passed on
            // without any arithmetic.
            EXPECT_EQ(views[i].fov.angleLeft, fov.angleLeft);
            EXPECT_EQ(views[i].fov.angleRight, fov.angleRight);
            EXPECT_EQ(views[i].fov.angleUp, fov.angleUp);
            EXPECT_EQ(views[i].fov.angleDown, fov.angleDown);
        }
    }

    // The head as a VIEW space; an offset of the VIEW space is applied in the head's frame.
    const XrPosef headPose = ToDisplayFrame(head, kDefaultScale);
    XrSpaceLocation location = t.LocateSpace(t.view, t.local);
    EXPECT_EQ(location.locationFlags, 15u);
    ExpectPose(location.pose, headPose);
    const XrPosef forward{{0, 0, 0, 1}, {0.0f, 0.0f, -1.0f}};
    // XrQuaternionf keeps w last while glm's constructor wants it first.
    const glm::quat q(headPose.orientation.w, headPose.orientation.x, headPose.orientation.y, headPose.orientation.z);
    // The offset is turned by the head's orientation and then added. It is not scaled: the head's
    // position already carries the factor 10, but the step ahead stays one unit long.
    const glm::vec3 ahead = glm::vec3(headPose.position.x, headPose.position.y, headPose.position.z) +
                            q * glm::vec3(0.0f, 0.0f, -1.0f);
    ExpectPose(t.LocateSpace(t.ReferenceSpace(XR_REFERENCE_SPACE_TYPE_VIEW, forward), t.local).pose,
               {headPose.orientation, {ahead.x, ahead.y, ahead.z}});
    // A space against itself is the identity, also for the view.
    location = t.LocateSpace(t.view, t.view);
    EXPECT_EQ(location.locationFlags, 15u);
    ExpectPose(location.pose, {{0, 0, 0, 1}, {0, 0, 0}});

    // The view-space scale multiplies every located position; the fields of view stay.
    t.core.vaxo_openxrSetViewSpaceScale(0.0f, 1.0f);
    // With the scale at 1 the same cached pose gives a position a tenth as far from the origin,
    // while the orientation is unchanged.
    ExpectPose(t.LocateSpace(t.view, t.local).pose, ToDisplayFrame(head, 1.0f));
    XrViewState state{XR_TYPE_VIEW_STATE};
    XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
    ASSERT_EQ(t.Locate(t.local, state, views), XR_SUCCESS);
    ExpectPose(views[0].pose, ToDisplayFrame(left, 1.0f));
    EXPECT_EQ(views[0].fov.angleLeft, leftFov.angleLeft);
    // Puts the starting scale back for the rest of the test.
    t.core.vaxo_openxrSetViewSpaceScale(0.0f, kDefaultScale);

    // An action space without the virtual controller: identity, with zero velocities.
    const XrActionSet set = CreateSet(t.app.instance, "spaces", "Spaces");
    const XrAction aim = MakeAction(set, XR_ACTION_TYPE_POSE_INPUT, "aim");
    const XrActionSpaceCreateInfo actionInfo{XR_TYPE_ACTION_SPACE_CREATE_INFO, nullptr, aim, XR_NULL_PATH,
                                             {{0, 0, 0, 1}, {1, 2, 3}}};
    XrSpace actionSpace = XR_NULL_HANDLE;
    ASSERT_EQ(xrCreateActionSpace(t.app.session, &actionInfo, &actionSpace), XR_SUCCESS);
    XrSpaceVelocity velocity{XR_TYPE_SPACE_VELOCITY};
    // The velocity is chained through the next pointer, so the same locate call fills it in.
    location = {XR_TYPE_SPACE_LOCATION, &velocity};
    ASSERT_EQ(xrLocateSpace(actionSpace, t.local, t.frame.predictedDisplayTime, &location), XR_SUCCESS);
    // The space's own offset of (1, 2, 3) must not show in the result.
    ExpectPose(location.pose, {{0, 0, 0, 1}, {0, 0, 0}});
    // 3 is the linear and the angular valid flag together.
    EXPECT_EQ(velocity.velocityFlags, 3u);
    // An action space as the base is located like any other space.
    location = {XR_TYPE_SPACE_LOCATION};
    EXPECT_EQ(xrLocateSpace(t.local, actionSpace, t.frame.predictedDisplayTime, &location), XR_SUCCESS);
    EXPECT_NE(location.locationFlags & XR_SPACE_LOCATION_POSITION_VALID_BIT, 0u);
    // Views are located against an action space too.
    EXPECT_EQ(t.Locate(actionSpace, state, views), XR_SUCCESS);
    EXPECT_NE(state.viewStateFlags & XR_VIEW_STATE_POSITION_VALID_BIT, 0u);
}

// Values set through the helper exports wait until the application polls events. The settings are
// made before a session exists and read back once it runs; the space poses are checked on both
// sides of a poll.
TEST(HelperExports, PendingPosesAndSettingsArriveAtThePoll) {
    // This Viewcore is separate from the one inside RunningViews. The test relies on both reaching
    // the same loaded library, so that what is set here shows up in that session.
    const Viewcore core;
    std::int32_t mode = -1;
    // mode starts at -1, so a 0 can only have been written by the call.
    core.vaxo_openxrGetCrosstalkCorrectionSettings(&mode);
    EXPECT_EQ(mode, 0);  // nothing synchronised yet
    core.vaxo_openxrSetCrosstalkCorrectionSettings(3);
    core.vaxo_openxrSetCameraWindowEnabled(true);
    RunningViews t;
    ASSERT_TRUE(t.running);
    // Wanted here for its polling; the returned states are ignored.
    DrainStates(t.app.instance);
    core.vaxo_openxrGetCrosstalkCorrectionSettings(&mode);
    EXPECT_EQ(mode, 3);
    bool cameraWindow = false;
    core.vaxo_openxrGetCameraWindowEnabled(&cameraWindow);
    EXPECT_TRUE(cameraWindow);

    // Of two updates before a poll only the second counts; one for an unknown space is dropped.
    const XrSpace stage = t.ReferenceSpace(XR_REFERENCE_SPACE_TYPE_STAGE);
    const XrPosef first{{0, 0, 0, 1}, {1, 0, 0}}, second{{0, 0, 0, 1}, {0, 2, 0}};
    core.vaxo_openxrUpdateSpacePose(nullptr, &stage, &first);
    core.vaxo_openxrUpdateSpacePose(nullptr, &stage, &second);
    ExpectPose(t.LocateSpace(stage, t.local).pose, {{0, 0, 0, 1}, {0, 0, 0}});  // not before the poll
    XrEventDataBuffer event{XR_TYPE_EVENT_DATA_BUFFER};
    // A single poll has to be enough to apply the pending pose.
    xrPollEvent(t.app.instance, &event);
    ExpectPose(t.LocateSpace(stage, t.local).pose, second);
    // A made-up handle value that no create call returned; it is only passed along as a value.
    const XrSpace unknown = reinterpret_cast<XrSpace>(std::uintptr_t{0x4321});
    core.vaxo_openxrUpdateSpacePose(nullptr, &unknown, &first);
    xrPollEvent(t.app.instance, &event);
    core.vaxo_openxrUpdateSpacePose(nullptr, &stage, &first);
    xrPollEvent(t.app.instance, &event);
    // The update replaces the earlier pose and does not add to it: after (0, 2, 0) the space is at
    // (1, 0, 0), not (1, 2, 0). It also shows that the dropped update did not hold up the one
    // after it.
    ExpectPose(t.LocateSpace(stage, t.local).pose, first);
}

}  // namespace
}  // namespace openxr_test
