// Stands in for a runtime library that exports every session function the wrapper resolves
// except the last; none of them is ever called.
#include "runtime_functions.hpp"

#define DEFINE_RUNTIME_FUNCTION(name) \
    extern "C" __attribute__((visibility("default"))) int vaxo_zorq##name() { return 0; }
CFGBRIDGE_RUNTIME_FUNCTIONS_BUT_LAST(DEFINE_RUNTIME_FUNCTION)
