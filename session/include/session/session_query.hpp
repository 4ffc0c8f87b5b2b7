#pragma once
// A keyed set query on a session for the layers inside viewcore that send a setting no
// settings export names (the OpenXR layer's wall-mount depth smoothing). Not exported.
#include <cstdint>

#include "session/session_types.hpp"

namespace vaxo::zorq::viewcore {

// XrSession::SetDataWithQuery: -5 for a null session, -13 unless its graph runs, -16 when the
// graph refuses, else 0.
std::int32_t SendSessionSetQuery(XrSession* session, const char* key, std::uint64_t size, const void* value);

}  // namespace vaxo::zorq::viewcore
