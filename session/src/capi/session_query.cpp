/*
 * Sends a keyed value to a session through its SetDataWithQuery, turning a null handle into
 * kSessionNullHandle first.
 */
#include "session/session_query.hpp"

#include "session/xr_session.hpp"

namespace vaxo::zorq::viewcore {

std::int32_t SendSessionSetQuery(XrSession* session, const char* key, std::uint64_t size, const void* value) {
    if (session == nullptr) return kSessionNullHandle;
    return session->SetDataWithQuery(key, size, value);
}

}  // namespace vaxo::zorq::viewcore
