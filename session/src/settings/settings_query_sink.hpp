#pragma once
// Where the settings exports send their keyed queries. The session road forwards to the
// session's queries and to its compositor; tests install a sink that records them.
#include <cstdint>
#include <string_view>

namespace vaxo::zorq::viewcore {
class XrSession;
}

namespace vaxo::zorq::viewcore::settings {

class SettingsQuerySink {
public:
    virtual ~SettingsQuerySink() = default;
    // Session codes: 0, -13 not running, -16 / -17 failed.
    virtual std::int32_t get(XrSession* session, std::string_view key, std::uint64_t size, void* buffer) = 0;
    virtual std::int32_t set(XrSession* session, std::string_view key, std::uint64_t size, const void* value) = 0;
    // 0, -3 when the compositor refused or there is none, -4 when there is no display system.
    virtual std::int32_t getCompositor(XrSession* session, std::string_view key, void* out) = 0;
    virtual std::int32_t setCompositor(XrSession* session, std::string_view key, const void* value) = 0;
};

SettingsQuerySink& CurrentQuerySink();
// Null puts the session road back.
void InstallQuerySink(SettingsQuerySink* sink);

}  // namespace vaxo::zorq::viewcore::settings
