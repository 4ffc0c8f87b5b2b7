// The settings exports that are one keyed query each, generated from the export list.
#include <cstring>
#include <type_traits>

#include "capi/guarded.hpp"
#include "session/settings_api.hpp"
#include "settings/settings_gate.hpp"
#include "settings/settings_query_sink.hpp"

namespace vaxo::zorq::viewcore {
namespace {

using settings::CurrentQuerySink;
using settings::Gate;
using settings::PassesGate;

// Booleans travel as one byte; any nonzero byte a node sends reads as true.
template <class T>
using WireType = std::conditional_t<std::is_same_v<T, bool>, std::uint8_t, T>;

// T is deduced from the out pointer, so the size asked for follows the export's declared type. The
// checks run as gate, session, out pointer, and the first that fails decides the code.
template <class T>
std::int32_t GetValue(const char* name, Gate gate, std::string_view key, XrSession* session, T* out) {
    if (!PassesGate(gate)) return settings::kWrongProduct;
    if (session == nullptr) return kSessionNullHandle;
    if (out == nullptr) return kSessionGetFailed;
    return Guarded(name, kSessionGetFailed, [&] {
        // The query fills this zeroed local, so the caller's variable is written only when the
        // result is 0 and keeps its old content on failure.
        WireType<T> value{};
        const std::int32_t result = CurrentQuerySink().get(session, key, sizeof value, &value);
        if (result == 0) {
            // A bool is fetched as a byte and compared, because a byte such as 2 placed straight
            // into a bool would not be a valid value. Here 2 gives true.
            if constexpr (std::is_same_v<T, bool>) {
                *out = value != 0;
            } else {
                *out = value;
            }
        }
        return result;
    });
}

// Like GetValue without the pointer check. T comes from the value argument, so its type fixes how
// many bytes are sent: four for std::int32_t, one for std::uint8_t or bool.
template <class T>
std::int32_t SetValue(const char* name, Gate gate, std::string_view key, XrSession* session, T value) {
    if (!PassesGate(gate)) return settings::kWrongProduct;
    if (session == nullptr) return kSessionNullHandle;
    return Guarded(name, kSessionSetFailed, [&] {
        // The query takes an address, so the value needs a named local; a bool becomes 1 or 0
        // here.
        const WireType<T> wire = static_cast<WireType<T>>(value);
        return CurrentQuerySink().set(session, key, sizeof wire, &wire);
    });
}

}  // namespace

#define VIEWCORE_DEFINE_GET(name, key, type, gate) \
    std::int32_t name(XrSession* session, type* out) { return GetValue(#name, Gate::gate, key, session, out); }
#define VIEWCORE_DEFINE_SET(name, key, type, gate) \
    std::int32_t name(XrSession* session, type value) { return SetValue(#name, Gate::gate, key, session, value); }
// A command has no argument, yet the set query needs a payload, so one zero byte is sent.
#define VIEWCORE_DEFINE_COMMAND(name, key, gate) \
    std::int32_t name(XrSession* session) { return SetValue(#name, Gate::gate, key, session, std::uint8_t{0}); }
// Only the low eight bits travel: 256 is sent as 0, 511 as 255 and -1 as 255. The caller gets no
// error for the bits dropped.
#define VIEWCORE_DEFINE_BYTE_COMMAND(name, key, gate)                                              \
    std::int32_t name(XrSession* session, std::int32_t value) {                                    \
        return SetValue(#name, Gate::gate, key, session, static_cast<std::uint8_t>(value & 0xFF)); \
    }
// Expands to nothing, so the special rows of the list get no definition from this expansion.
#define VIEWCORE_DEFINE_SPECIAL(name, key, direction, size, gate, route)
VIEWCORE_SETTING_EXPORTS(VIEWCORE_DEFINE_GET, VIEWCORE_DEFINE_SET, VIEWCORE_DEFINE_COMMAND,
                         VIEWCORE_DEFINE_BYTE_COMMAND, VIEWCORE_DEFINE_SPECIAL)

}  // namespace vaxo::zorq::viewcore
