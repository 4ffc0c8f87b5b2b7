// The runtime object's life, its timer, the runtime clock and the choice of the display.
#include <cstring>
#include <vector>

#include "openxr_zkt/openxr_runtime.hpp"
#include "session/vaxo_zorq_api.hpp"

namespace vaxo::openxr {
namespace {

// Written under creationMutex but read without it, which is why it is atomic.
std::atomic<OpenXrRuntime*> runtimeObject{nullptr};
std::mutex creationMutex;

std::mutex timingsMutex;
RuntimeTimings timings;

constexpr const char* kDevicelessProductId = "Deviceless";
constexpr std::uint64_t kMaxDeviceCount = 256;

}  // namespace

OpenXrRuntime& OpenXrRuntime::GetInstance() {
    // The acquire load pairs with the release store below, so a thread that sees the pointer also
    // sees the finished object. The second check, under the lock, catches an object that another
    // thread made while this one waited.
    if (OpenXrRuntime* existing = runtimeObject.load(std::memory_order_acquire)) return *existing;
    std::lock_guard lock(creationMutex);
    if (OpenXrRuntime* existing = runtimeObject.load(std::memory_order_acquire)) return *existing;
    auto* created = new OpenXrRuntime();
    runtimeObject.store(created, std::memory_order_release);
    return *created;
}

OpenXrRuntime* OpenXrRuntime::Existing() { return runtimeObject.load(std::memory_order_acquire); }

void OpenXrRuntime::ReleaseInstance() {
    std::lock_guard lock(creationMutex);
    // The pointer is cleared before the object is deleted, so new lookups find none. References
    // obtained earlier dangle from here on. Without an object this does nothing.
    delete runtimeObject.exchange(nullptr, std::memory_order_acq_rel);
}

// The timings live outside the object, so they can be set before it exists and they outlast
// ReleaseInstance.
void OpenXrRuntime::SetTimings(const RuntimeTimings& value) {
    std::lock_guard lock(timingsMutex);
    timings = value;
}

RuntimeTimings OpenXrRuntime::Timings() {
    std::lock_guard lock(timingsMutex);
    return timings;
}

OpenXrRuntime::OpenXrRuntime() {
    // Exactly the graphics extensions a session can be created with on this platform.
    supportedExtensions = {
        {"XR_KHR_D3D11_enable", 9}, {"XR_KHR_D3D12_enable", 9}, {"XR_KHR_opengl_enable", 10}, {"XR_MNDX_egl_enable", 1}};
}

OpenXrRuntime::~OpenXrRuntime() = default;

void OpenXrRuntime::CpuTimer::Start() { start_ = SteadyClock::now(); }
// Spans add up: runs of 2 ms and 3 ms read as 5000000 ns until GetElapsed is asked to reset. A
// span still running is not counted.
void OpenXrRuntime::CpuTimer::Stop() { accumulated_ += SteadyClock::now() - start_; }
std::int64_t OpenXrRuntime::CpuTimer::GetElapsed(bool reset) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(accumulated_).count();
    if (reset) accumulated_ = {};
    return elapsed;
}

std::int64_t OpenXrRuntime::RuntimeClockNowNs() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - clockOrigin).count();
}

// Without a runtime object the time counts from the steady clock's own epoch instead of
// clockOrigin, so values from before and after creation cannot be compared.
std::int64_t RuntimeClockNow() {
    if (const OpenXrRuntime* runtime = OpenXrRuntime::Existing()) return runtime->RuntimeClockNowNs();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
}

bool OpenXrRuntime::Live(XrInstance instance) const {
    // The instance handle is the address of the runtime object itself.
    return instanceCreated && instance == reinterpret_cast<XrInstance>(const_cast<OpenXrRuntime*>(this));
}

bool OpenXrRuntime::Live(XrSwapchain swapchain) {
    std::lock_guard lock(swapchainMutex);
    return swapchains.count(SwapchainId(swapchain)) != 0;
}

// The handle serves as a lookup key and is not followed, so a stale one just gives false.
bool OpenXrRuntime::Live(XrActionSet actionSet) {
    std::lock_guard lock(spaceMutex);
    return actionTables.actionSets.count(actionSet) != 0;
}

bool OpenXrRuntime::Live(XrAction action) {
    std::lock_guard lock(spaceMutex);
    return actionTables.actions.count(action) != 0;
}

XrResult OpenXrRuntime::CheckSystem(XrSystemId id) const {
    const std::uint64_t current = systemId.load();
    // An id of 0 means that no system was chosen yet, so 0 is refused even when both are equal.
    return current != 0 && current == id ? XR_SUCCESS : XR_ERROR_SYSTEM_INVALID;
}

bool OpenXrRuntime::FindDisplayDevice() {
    // The display stays fixed while a session exists. Before that, each call enumerates again and
    // may change displayDevice.
    if (sessionCreated) return true;
    std::uint64_t count = 0;
    if (zorq::viewcore::vaxo_zorqGetDeviceNum(kProductName, &count) != 0 || count == 0) return false;
    if (count > kMaxDeviceCount) return false;  // a count from the enumeration library, checked before use
    std::vector<DeviceEnumerationRecord> records(count);
    if (zorq::viewcore::vaxo_zorqEnumerateDevices(kProductName, count, records.data()) != 0) return false;
    // The first device that is not Deviceless wins: {Deviceless, MORV-A1} gives MORV-A1. If there
    // are just Deviceless entries, the first is taken.
    const DeviceEnumerationRecord* chosen = &records.front();
    for (const DeviceEnumerationRecord& record : records) {
        if (std::strncmp(record.productId, kDevicelessProductId, sizeof record.productId) != 0) {
            chosen = &record;
            break;
        }
    }
    displayDevice = *chosen;
    return true;
}

bool OpenXrRuntime::ProductContains(const char* text) const {
    // The length is bounded by the field, which may be filled without a terminator.
    const std::size_t length = strnlen(displayDevice.productId, sizeof displayDevice.productId);
    return std::string_view(displayDevice.productId, length).find(text) != std::string_view::npos;
}

bool OpenXrRuntime::DevicelessCompositing() const {
    const std::string_view id(displayDevice.productId, strnlen(displayDevice.productId, sizeof displayDevice.productId));
    // Whole names are compared here, unlike in ProductContains, so an empty or unknown id counts
    // as Deviceless too.
    return id != "MORV-A1" && id != "MORV-A2" && id != "MORV-B1";
}

// Looks for the device first, so a failed search gives false and displayDevice is not consulted.
bool OpenXrRuntime::IsB1Display() { return FindDisplayDevice() && ProductContains("B1"); }

}  // namespace vaxo::openxr
