#pragma once
// The one object behind all OpenXR calls of a process: instance, system, session, swapchains,
// frame loop, spaces and actions. Created by the first entry-thunk call, destroyed by a
// successful xrDestroyInstance; the next call creates a fresh one.
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "openxr_zkt/action_tables.hpp"
#include "openxr_zkt/control_panel.hpp"
#include "openxr_zkt/display_window.hpp"
#include "openxr_zkt/graphics_state.hpp"
#include "openxr_zkt/openxr_api.hpp"
#include "openxr_zkt/rumble.hpp"
#include "openxr_zkt/space_record.hpp"
#include "openxr_zkt/swapchain_record.hpp"
#include "openxr_zkt/virtual_controller.hpp"
#include "session/device_enumeration_record.hpp"
#include "session/session_types.hpp"

namespace vaxo::openxr {

using SteadyClock = std::chrono::steady_clock;
using zorq::viewcore::DeviceEnumerationRecord;
using zorq::viewcore::SessionDisplaySpec;
using NativeSession = zorq::viewcore::XrSession;

// XrSessionState numbers.
enum SessionStateNumber : std::int32_t {
    kStateUnknown = 0,
    kStateIdle = 1,
    kStateReady = 2,
    kStateSynchronized = 3,
    kStateVisible = 4,
    kStateFocused = 5,
    kStateStopping = 6,
    kStateExiting = 8,
};

// An idle or exiting session takes no frames.
inline bool NotRunningState(std::int32_t state) { return state == kStateIdle || state == kStateExiting; }

// The display panel's height in pixels.
inline constexpr std::uint32_t kPanelHeight = 2160;

// The name the runtime gives itself to applications.
inline constexpr const char* kProductName = "Orvane";

struct SessionStateEvent {
    std::int32_t state;
    double time;
};

struct SupportedExtension {
    const char* name;
    std::uint32_t version;
};

// Named defaults of the runtime's waits; tests shrink them.
struct RuntimeTimings {
    std::chrono::milliseconds nativeRunningWait{5000};
    std::chrono::nanoseconds displayPeriod{16'666'667};
};

class OpenXrRuntime final : public OpenXrApi {
public:
    // The process-wide object, constructed on the first call.
    static OpenXrRuntime& GetInstance();
    // Whether the object exists now (without creating it).
    static OpenXrRuntime* Existing();
    static void ReleaseInstance();

    static void SetTimings(const RuntimeTimings& timings);
    static RuntimeTimings Timings();

    OpenXrRuntime();
    ~OpenXrRuntime() override;

// Each overrides the slot of the same name (a declaration through a function type cannot say so).
#define VAXO_OPENXR_DECLARE_OVERRIDE(name, type, gate) FunctionOf<type> name;
    VAXO_OPENXR_OPERATIONS(VAXO_OPENXR_DECLARE_OVERRIDE)
#undef VAXO_OPENXR_DECLARE_OVERRIDE

    class ITimer {
    public:
        virtual ~ITimer() = default;
        virtual void Start() = 0;
        virtual void Stop() = 0;
        virtual std::int64_t GetElapsed(bool reset) = 0;
    };
    class CpuTimer final : public ITimer {
    public:
        void Start() override;
        void Stop() override;
        std::int64_t GetElapsed(bool reset) override;

    private:
        SteadyClock::time_point start_{};
        SteadyClock::duration accumulated_{};
    };

    XrResult CheckSystem(XrSystemId id) const;
    // Whether a handle names a live object of its type. The entry thunks check every handle
    // argument with these before the operation runs, so the operations take theirs as checked.
    bool Live(XrInstance instance) const;
    bool Live(XrSession session) const {
        return sessionCreated && session != XR_NULL_HANDLE && session == sessionHandle;
    }
    bool Live(XrSpace space) { return ValidateSpace(space) == XR_SUCCESS; }
    bool Live(XrSwapchain swapchain);
    bool Live(XrActionSet actionSet);
    bool Live(XrAction action);

    bool FindDisplayDevice();
    bool IsB1Display();
    bool ProductContains(const char* text) const;
    // Whether the session's display gets the deviceless compositor (every product but the three displays).
    bool DevicelessCompositing() const;

    // Session state machine and reset; UpdateSessionState needs stateMutex held.
    void UpdateSessionState(bool pushCurrent);
    void ResetSessionState();
    void WaitForNativeRunning(NativeSession* session);
    // Wakes the frame calls blocked on frameCondition after a change of the session flags.
    void WakeFrameWaiters();

    // Spaces and views. Each locate refreshes the tracking cache once; xrLocateViews takes one
    // snapshot for all its views, so that they come from the same pose record.
    struct TrackingSnapshot {
        bool valid = false;
        XrPosef poses[3]{};  // head, left eye, right eye, in the tracking frame
        bool tracked[3]{};
    };
    TrackingSnapshot TakeTrackingSnapshot();
    XrSpaceLocationFlags LocateSpacePose(const SpaceRecord& record, XrTime time, XrPosef& out, std::int32_t index);
    XrSpaceLocationFlags LocateSpacePose(const SpaceRecord& record, const TrackingSnapshot& tracking, XrPosef& out,
                                         std::int32_t index);
    XrSpaceLocationFlags LocateSpaceRelative(const SpaceRecord& a, const SpaceRecord& b, XrTime time, XrPosef& out,
                                             std::int32_t index);
    XrSpaceLocationFlags LocateSpaceRelative(const SpaceRecord& a, const SpaceRecord& b,
                                             const TrackingSnapshot& tracking, XrPosef& out, std::int32_t index);
    void ApplyPendingSpacePose();
    // The record of a reference or action space, copied under spaceMutex; false when unknown.
    bool CopySpaceRecord(XrSpace space, SpaceRecord& out);
    XrSpace GetLocalSpace();
    static bool IsViewConfigurationSupported(XrViewConfigurationType type);
    std::vector<XrViewConfigurationView> GetViewConfigurationViews(XrViewConfigurationType type);
    XrResult ValidateTime(XrTime time) const;
    XrResult ValidateSpace(XrSpace space);
    float CombinedScale() const;

    // Actions: the checks of the state getters with the state they return, and the checks
    // both haptic calls share (XR_SESSION_NOT_FOCUSED: nothing is to be done).
    XrResult ReadActionState(const XrActionStateGetInfo* info, XrActionType type, ActionValue& out);
    XrResult CheckHapticAction(const XrHapticActionInfo* info);
    // How many of the action's game-pad haptic outputs the subaction path selects (all of them
    // for the null path), and the hand whose motor they drive.
    std::size_t HapticOutputCount(const XrHapticActionInfo& info, Hand& hand);

    // Swapchains: the images of one (its GL textures with their Direct3D 11 views), and every
    // swapchain of the session, while the application's graphics binding is still valid.
    void ReleaseSwapchainImages(SwapchainRecord& record);
    void DestroyAllSwapchains();
    // Every space of the session, reference and action spaces alike.
    void DestroyAllSpaces();
    // A space handle no earlier space of this runtime object had.
    XrSpace NewSpaceHandle() { return reinterpret_cast<XrSpace>(static_cast<std::uintptr_t>(++lastSpaceId)); }
    // A session handle no earlier session of this process had, also none of an earlier instance:
    // the native session's address may come back for the next session, its handle must not.
    static XrSession NewSessionHandle();

    // Graphics bindings.
    XrResult InitD3D11Binding(const GraphicsBindingD3D11& binding);
    // The runtime's own Direct3D 11 device, in `shareGroup` when one is given.
    XrResult CreateInteropDevice(std::unique_ptr<platform::gl::SharedContext> shareGroup = nullptr);
    XrResult InitD3D12Binding(const GraphicsBindingD3D12& binding);
    // An Xlib (XR_KHR_opengl_enable) or EGL (XR_MNDX_egl_enable) binding.
    XrResult InitOpenGLBinding(const XrBaseInStructure& binding);
    void ReleaseGraphics();

    // Frames.
    std::int64_t RuntimeClockNowNs() const;

    // Members, grouped as the operations use them.
    SteadyClock::time_point lastFrameTime{};
    // The origin of the runtime's XrTime, one second before the object was made: every time it
    // gives (events, predicted display times) is positive and on one monotonic scale.
    const SteadyClock::time_point clockOrigin = SteadyClock::now() - std::chrono::seconds(1);
    std::atomic<std::int32_t> primaryViewConfigurationType{XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO};

    DeviceEnumerationRecord displayDevice{};
    XrVector3f displayBottomLeft{};
    XrVector3f displayTopRight{};

    std::mutex swapchainMutex;
    std::map<std::int32_t, SwapchainRecord> swapchains;
    std::int32_t lastSwapchainId = 0;

    GraphicsState graphics;

    std::atomic<bool> instanceCreated{false};
    std::atomic<bool> systemAcquired{false};
    std::atomic<bool> sessionCreated{false};
    std::atomic<bool> visibilityAllowed{true};
    std::atomic<bool> sessionRunning{false};
    std::atomic<bool> lossPending{false};
    std::atomic<bool> exitRequested{false};
    std::atomic<bool> sessionEnded{false};

    std::mutex stateMutex;
    std::mutex resetMutex;
    std::int32_t sessionState = kStateUnknown;
    std::deque<SessionStateEvent> eventQueue;
    std::atomic<bool> frameVisible{true};
    std::atomic<bool> frameFocused{true};
    std::atomic<bool> graphicsRequirementsQueried{false};
    std::atomic<std::uint64_t> systemId{0};
    std::vector<SupportedExtension> supportedExtensions;
    std::array<XrEnvironmentBlendMode, 1> blendModes{XR_ENVIRONMENT_BLEND_MODE_OPAQUE};
    XrSession sessionHandleCopy = XR_NULL_HANDLE;
    std::int32_t swapchainImageCount = 3;
    std::string engineName;
    std::string applicationName;

    // Spaces (guarded by spaceMutex).
    std::mutex spaceMutex;
    std::shared_ptr<SpaceRecord> viewSpaceRecord;
    std::map<XrSpace, std::shared_ptr<SpaceRecord>> referenceSpaces;
    std::map<XrSpace, std::shared_ptr<SpaceRecord>> actionSpaces;
    XrSpace localSpace = XR_NULL_HANDLE;
    std::uint64_t lastSpaceId = 0;
    std::atomic<float> initialHeadHeight{0.0f};
    std::atomic<bool> initialHeadHeightCaptured{false};

    ActionTables actionTables;
    VirtualController virtualController{*this};
    Rumble rumble;

    std::atomic<XrSession> sessionHandle{XR_NULL_HANDLE};
    NativeSession* nativeSession = nullptr;
    SessionDisplaySpec displaySpec{};
    std::int64_t displayTimeLimit = 0;

    std::mutex frameMutex;
    std::condition_variable frameCondition;
    // Written under frameMutex; the state machine reads framesEnded without it.
    std::atomic<std::uint64_t> framesWaited{0};
    std::atomic<std::uint64_t> framesBegun{0};
    std::atomic<std::uint64_t> framesEnded{0};
    bool frameEndInProgress = false;
    FrameTextures frameTextures;

    std::int32_t graphicsApi = kGraphicsNone;
    CpuTimer timer;
    std::unique_ptr<ControlPanel> controlPanel;
    // The runtime's window over the display; made by a session's first swapchain.
    std::unique_ptr<DisplayWindow> displayWindow;
    bool lastForce90Value = false;

    void StartDisplayWindowForSwapchain();
    void CloseDisplayWindow();

private:
    XrResult SubmitProjectionLayer(const XrCompositionLayerProjection& layer,
                                   std::unique_lock<std::mutex>& swapchainLock, bool& endedEarly);
    XrResult ProjectionLayerCheck(XrViewConfigurationType type, const XrCompositionLayerProjection& layer);
    XrResult QuadLayerCheck(const XrCompositionLayerQuad& layer);
    XrResult SubmitQuadLayer(const XrCompositionLayerQuad& layer, XrTime displayTime);
    bool PrepareQuadTarget(const d3d11::Texture2DDesc& imageDesc);
    d3d11::Texture2D* CopyQuadRegion(const d3d11::Texture2D& image, const XrRect2Di& rect);
    void DrawQuadOnCanvas(const XrCompositionLayerQuad& layer, d3d11::Texture2D& copy, const RowMatrix& model);
    void DrawQuadInEyeHalves(const XrCompositionLayerQuad& layer, d3d11::Texture2D& copy, const RowMatrix& model);
    XrResult CreatePanelTextures(const platform::d3d11::Texture2DDesc& desc, std::int64_t requestedFormat);
    // Both eye images side by side in eyePairTexture (the first alone when it already holds both).
    void FillEyePairTexture(d3d11::Texture2D& image0, d3d11::Texture2D& image1);
    void SendDepthSmoothing();
    XrResult LocateViewSet(const XrViewLocateInfo& info, XrViewState& state, XrView* views);
};

// The runtime's XrTime now, or the steady clock's own count without a runtime.
std::int64_t RuntimeClockNow();

}  // namespace vaxo::openxr
