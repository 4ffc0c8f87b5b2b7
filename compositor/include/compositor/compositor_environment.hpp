#pragma once
// What a compositor gets from the process besides its constructor arguments: the renderer
// factories, the crosstalk settings store and the bounded wait for display records.
#include <chrono>
#include <memory>

#include "compositor/record_accessor.hpp"
#include "compositor/renderer_interfaces.hpp"

namespace vaxo::platform {
class Clock;
}

namespace vaxo::zorq::xr_compositor_if {

// How long a compositor keeps re-reading a display record that has not arrived.
inline constexpr std::chrono::nanoseconds kRecordRetryLimit = std::chrono::seconds(5);
// How long a read on the frame path may wait: one frame at 60 Hz. When it gives up, the frame is
// drawn with the last record that was read.
inline constexpr std::chrono::nanoseconds kFrameRecordLimit = std::chrono::microseconds(16667);

// Persists the crosstalk record between sessions.
class CrosstalkSettingsStore {
public:
    virtual ~CrosstalkSettingsStore() = default;
    // Fields the store does not hold keep the caller's values.
    virtual void Load(CrosstalkCorrectionParam& param) = 0;
    virtual void Save(const CrosstalkCorrectionParam& param) = 0;
};

struct CompositorEnvironment {
    RendererFactories renderers;
    std::shared_ptr<CrosstalkSettingsStore> crosstalkStore;  // null: the per-user settings file
    std::chrono::nanoseconds recordRetryLimit = kRecordRetryLimit;
    const platform::Clock* clock = nullptr;  // null: the process clock
};

// The bounded record retry of this environment.
RecordRetry RetryFromEnvironment(const CompositorEnvironment& environment);

// The environment CreateXrCompositor uses when none is passed; the renderers install theirs.
void InstallCompositorEnvironment(CompositorEnvironment environment);
CompositorEnvironment InstalledCompositorEnvironment();

}  // namespace vaxo::zorq::xr_compositor_if
