// The panel temperature from the MORV-B1 settings provider to the application, across the
// settings export: the value the provider answers is the value the caller reads.
#include <gtest/gtest.h>

#include <a2b1/wn/wn_settings_provider.hpp>

#include "middleware/runtime/product_identity.hpp"
#include "session/settings_api.hpp"
#include "settings/settings_query_sink.hpp"

namespace session_test {
namespace {

using namespace vaxo::zorq::viewcore;

// Answers every get from the provider, as the node behind the session would.
class ProviderQuerySink final : public settings::SettingsQuerySink {
public:
    explicit ProviderQuerySink(com::vaxo::zkt::small_dev::WnSettingsProvider& provider) : provider_(provider) {
        settings::InstallQuerySink(this);
    }
    ~ProviderQuerySink() override { settings::InstallQuerySink(nullptr); }

    std::int32_t get(XrSession*, std::string_view key, std::uint64_t size, void* buffer) override {
        return provider_.GetValue(key, std::span(static_cast<std::uint8_t*>(buffer), size)) ? 0 : -16;
    }
    std::int32_t set(XrSession*, std::string_view, std::uint64_t, const void*) override { return -16; }
    std::int32_t getCompositor(XrSession*, std::string_view, void*) override { return -3; }
    std::int32_t setCompositor(XrSession*, std::string_view, const void*) override { return -3; }

private:
    com::vaxo::zkt::small_dev::WnSettingsProvider& provider_;
};

TEST(DeviceTemperature, ReachesTheApplicationAsTheProvidersDegrees) {
    XrSession* const session = reinterpret_cast<XrSession*>(static_cast<std::uintptr_t>(0x1000));
    SetProductId("MORV-B1");
    com::vaxo::zkt::small_dev::WnSettingsProvider provider;
    ProviderQuerySink sink(provider);
    for (const double celsius : {25.0, 31.5, -4.5}) {
        if (celsius != 25.0) provider.SetNode([celsius] { return celsius; });
        float temperature = 0.0f;
        ASSERT_EQ(GetDeviceTemperature(session, &temperature), 0);
        EXPECT_EQ(temperature, static_cast<float>(celsius));
    }
}

}  // namespace
}  // namespace session_test
