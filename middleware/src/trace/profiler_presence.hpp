#pragma once
// How many profilers are registered, so that scopes skip the registry while there is none.
#include <atomic>

namespace vaxo::zorq::chrome_tracing_profiler::detail {

inline std::atomic<int> registeredProfilers{0};

}  // namespace vaxo::zorq::chrome_tracing_profiler::detail
