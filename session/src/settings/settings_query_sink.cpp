/*
 * Routes keyed queries through one process-wide sink pointer, which starts at a built-in sink
 * forwarding to the session or its display system. Lookup and installation may run on different
 * threads, since the pointer is atomic. The pointer does not own its sink, so an installed one
 * must outlive every call made through it.
 */
#include "settings/settings_query_sink.hpp"

#include <atomic>
#include <string>

#include "display/xr_display_system.hpp"
#include "session/xr_session.hpp"

namespace vaxo::zorq::viewcore::settings {
namespace {

class SessionQuerySink final : public SettingsQuerySink {
public:
    std::int32_t get(XrSession* session, std::string_view key, std::uint64_t size, void* buffer) override {
        // A string_view need not end in a zero byte, so the key is copied; the temporary lives
        // until the call returns.
        return session->GetDataWithQuery(std::string(key).c_str(), size, buffer);
    }
    std::int32_t set(XrSession* session, std::string_view key, std::uint64_t size, const void* value) override {
        return session->SetDataWithQuery(std::string(key).c_str(), size, value);
    }
    std::int32_t getCompositor(XrSession* session, std::string_view key, void* out) override {
        XrDisplaySystem* display = session->displaySystem();
        return display ? display->GetCompositorParam(std::string(key).c_str(), out) : kSessionNoSystem;
    }
    std::int32_t setCompositor(XrSession* session, std::string_view key, const void* value) override {
        XrDisplaySystem* display = session->displaySystem();
        return display ? display->SetCompositorParam(std::string(key).c_str(), value) : kSessionNoSystem;
    }
};

SessionQuerySink sessionSink;
std::atomic<SettingsQuerySink*> installed{&sessionSink};

}  // namespace

SettingsQuerySink& CurrentQuerySink() { return *installed.load(std::memory_order_acquire); }

void InstallQuerySink(SettingsQuerySink* sink) {
    // Null is replaced before the store, which is why CurrentQuerySink can dereference without a
    // check.
    installed.store(sink ? sink : &sessionSink, std::memory_order_release);
}

}  // namespace vaxo::zorq::viewcore::settings
