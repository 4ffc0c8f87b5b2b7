#pragma once
// libcfgbridge.so: a settings tool links the runtime of a product's installation with
// SettingTool_LinkXrLibrary and then drives sessions through the forwarders. Every export
// returns 0 or a negative code: -1 not linked, -3 an unexpected failure while linking, -4 an
// empty slot; otherwise the runtime function's own result.
#include <cstdint>

#include "session/device_enumeration_record.hpp"
#include "session/session_types.hpp"
#include "middleware/node_result.hpp"

#define CFGBRIDGE_API extern "C" __attribute__((visibility("default")))

namespace vaxo::cfgbridge {

using zorq::viewcore::DeviceEnumerationRecord;
using zorq::viewcore::XrSession;
using NodeResult = zorq::xr_recognizer_node_if::NodeResult;

CFGBRIDGE_API std::int32_t SettingTool_LinkXrLibrary(const char* productKey);
CFGBRIDGE_API std::int32_t SettingTool_GetDeviceNum(const char* productName, std::uint64_t* count);
CFGBRIDGE_API std::int32_t SettingTool_EnumDevices(const char* productName, std::uint64_t count,
                                                   DeviceEnumerationRecord* records);
CFGBRIDGE_API std::int32_t SettingTool_CreateSession(const char* productName, const DeviceEnumerationRecord* device,
                                                     std::uint8_t mode, std::uint8_t flag, XrSession** out);
CFGBRIDGE_API std::int32_t SettingTool_DestroySession(XrSession** session);
CFGBRIDGE_API std::int32_t SettingTool_BeginSession(XrSession* session);
CFGBRIDGE_API std::int32_t SettingTool_EndSession(XrSession* session);
CFGBRIDGE_API std::int32_t SettingTool_GetSessionState(XrSession* session, std::int32_t* state);
CFGBRIDGE_API std::int32_t SettingTool_GetXrSystemError(XrSession* session, NodeResult* error);

}  // namespace vaxo::cfgbridge
