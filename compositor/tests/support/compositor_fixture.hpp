#pragma once
// A compositor under test: a fake graph of display records, recording renderers, an in-memory
// crosstalk store and a clock that ends record retries at once.
#include <memory>
#include <optional>

#include "compositor/compositor_environment.hpp"
#include "compositor/geometry_helpers.hpp"
#include "support/fake_graph.hpp"
#include "support/recording_renderers.hpp"

namespace vaxo::zorq::testing {

class MemoryCrosstalkStore final : public xr_compositor_if::CrosstalkSettingsStore {
public:
    void Load(xr_compositor_if::CrosstalkCorrectionParam& param) override {
        if (stored) param = *stored;
    }
    void Save(const xr_compositor_if::CrosstalkCorrectionParam& param) override { stored = param; }
    std::optional<xr_compositor_if::CrosstalkCorrectionParam> stored;
};

struct CompositorFixture {
    FakeGraph graph;
    RendererLog log;
    JumpingClock clock;
    std::shared_ptr<MemoryCrosstalkStore> store = std::make_shared<MemoryCrosstalkStore>();

    xr_compositor_if::CompositorEnvironment Environment() {
        xr_compositor_if::CompositorEnvironment env;
        env.renderers = RecordingFactories(&log);
        env.crosstalkStore = store;
        env.clock = &clock;
        return env;
    }
};

// A viewer 0.6 m in front of the panel (tracking z grows into the display), with a symmetric frustum.
struct FramePoses {
    geometry::PoseSet current{};
    geometry::PoseSet render{};
    geometry::ProjectionMatrixSet projections{};
    FramePoses();
};

}  // namespace vaxo::zorq::testing
