#pragma once

#include <string_view>

namespace vaxo::zorq::viewcore::xr_middleware_xrsdkproto {

// A query or data name from a caller, which may be null, compared with one the node knows.
inline bool isQueryKey(const char* key, std::string_view wanted) { return key != nullptr && wanted == key; }

}  // namespace vaxo::zorq::viewcore::xr_middleware_xrsdkproto
