#pragma once
// Opens a trace scope "<class>::<method>" for the rest of the enclosing block.
#include "middleware/trace/trace_scope.hpp"

#define VIEWCORE_TRACE_CONCAT_INNER(a, b) a##b
#define VIEWCORE_TRACE_CONCAT(a, b) VIEWCORE_TRACE_CONCAT_INNER(a, b)
#define VIEWCORE_TRACE(className, methodName)                                              \
    ::vaxo::zorq::chrome_tracing_profiler::TraceScope VIEWCORE_TRACE_CONCAT(traceScope_, __LINE__)( \
        className, methodName)
