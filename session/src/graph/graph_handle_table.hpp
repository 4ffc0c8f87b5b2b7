#pragma once
// The process-wide table graph handle -> (data name -> data handle) behind the two free
// functions of the data-access triple. Sessions of any thread register and remove their
// graphs while tracking and compositor threads read through it.
#include <cstdint>
#include <map>
#include <string>

#include "middleware/session_data_access.hpp"

namespace vaxo::zorq::viewcore {

using DataHandleTable = std::map<std::string, middleware::DataHandle*, std::less<>>;

void RegisterGraphHandles(std::int32_t graphHandle, DataHandleTable handles);
void RemoveGraphHandles(std::int32_t graphHandle);
// Null for an unknown graph or name, and for a negative graph handle.
middleware::DataHandle* GetNodeHandle(std::int32_t graphHandle, const char* dataName);

// The triple's functions.
bool GetDataHandleOfGraph(std::int32_t graphHandle, const char* dataName, middleware::DataHandle** out);
bool ReadNewestRecordOfGraph(std::int32_t graphHandle, const char* dataName, std::uint8_t* destination,
                             std::uint64_t* actualTime);

}  // namespace vaxo::zorq::viewcore
