#pragma once
// Exports never let an exception out: it is logged and becomes the export's failure code.
#include <exception>
#include <utility>

#include "middleware/logging/log_line.hpp"

namespace vaxo::zorq::viewcore {

template <class Body>
auto Guarded(const char* exportName, int failureCode, Body&& body) noexcept -> decltype(body()) {
    try {
        return std::forward<Body>(body)();
    } catch (const std::exception& error) {
        ZORQ_LOG("### ERR ### [Session] {}({}) {} threw: {}", exportName, error.what());
    } catch (...) {
        ZORQ_LOG("### ERR ### [Session] {}({}) {} threw.", exportName);
    }
    return static_cast<decltype(body())>(failureCode);
}

}  // namespace vaxo::zorq::viewcore
