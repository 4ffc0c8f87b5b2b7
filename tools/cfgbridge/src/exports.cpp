// The forwarders: each hands its arguments, untouched, to the runtime function of its slot.
#include "cfgbridge/setting_tool_api.hpp"
#include "link.hpp"
#include "session/vaxo_zorq_api.hpp"

namespace vaxo::cfgbridge {
namespace {

// The function type of a slot is that of the runtime export it holds.
#define CFGBRIDGE_FORWARD(slot, export_name, ...)                                        \
    const RuntimeApiTable* table = LinkedTable();                                        \
    if (table == nullptr) return kNotLinked;                                             \
    void* function = (*table)[Slot::slot];                                               \
    if (function == nullptr) return kEmptySlot;                                          \
    return reinterpret_cast<decltype(&zorq::viewcore::export_name)>(function)(__VA_ARGS__)

}  // namespace

// The one export that does not go through the table, since it is what fills it. LinkXrLibrary is
// noexcept, so no exception reaches the C caller.
CFGBRIDGE_API std::int32_t SettingTool_LinkXrLibrary(const char* productKey) { return LinkXrLibrary(productKey); }

CFGBRIDGE_API std::int32_t SettingTool_GetDeviceNum(const char* productName, std::uint64_t* count) {
    // The macro is the whole body: it declares table and function and ends in the return, so it
    // fits once per function. Before a successful link it returns -1 and count is not written.
    CFGBRIDGE_FORWARD(GetDeviceNum, vaxo_zorqGetDeviceNum, productName, count);
}
CFGBRIDGE_API std::int32_t SettingTool_EnumDevices(const char* productName, std::uint64_t count,
                                                   DeviceEnumerationRecord* records) {
    // Slot and export name must be paired by hand. The compiler checks the arguments against the
    // named export, but not that the slot holds that function; a wrong pair would call through the
    // wrong type.
    CFGBRIDGE_FORWARD(EnumerateDevices, vaxo_zorqEnumerateDevices, productName, count, records);
}
CFGBRIDGE_API std::int32_t SettingTool_CreateSession(const char* productName, const DeviceEnumerationRecord* device,
                                                     std::uint8_t mode, std::uint8_t flag, XrSession** out) {
    CFGBRIDGE_FORWARD(CreateSession, vaxo_zorqCreateSession, productName, device, mode, flag, out);
}
CFGBRIDGE_API std::int32_t SettingTool_DestroySession(XrSession** session) {
    // When the forwarder itself returns -1 or -4, the runtime was not called and the caller's
    // handle is unchanged.
    CFGBRIDGE_FORWARD(DestroySession, vaxo_zorqDestroySession, session);
}
CFGBRIDGE_API std::int32_t SettingTool_BeginSession(XrSession* session) {
    CFGBRIDGE_FORWARD(BeginSession, vaxo_zorqBeginSession, session);
}
CFGBRIDGE_API std::int32_t SettingTool_EndSession(XrSession* session) {
    CFGBRIDGE_FORWARD(EndSession, vaxo_zorqEndSession, session);
}
CFGBRIDGE_API std::int32_t SettingTool_GetSessionState(XrSession* session, std::int32_t* state) {
    // Check the result before using state: on the forwarder's own codes nothing has been stored
    // there.
    CFGBRIDGE_FORWARD(GetSessionState, vaxo_zorqGetSessionState, session, state);
}
CFGBRIDGE_API std::int32_t SettingTool_GetXrSystemError(XrSession* session, NodeResult* error) {
    CFGBRIDGE_FORWARD(GetXrSystemError, vaxo_zorqGetXrSystemError, session, error);
}

}  // namespace vaxo::cfgbridge
