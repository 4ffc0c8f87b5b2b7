#pragma once
// The work the shim does when it is loaded: find the installation, load the camera kit and the
// runtime library, and keep the runtime's negotiation function.
#include <openxr/openxr.h>

namespace vaxo::entryshim {

// The loader's negotiation records pass through the shim untouched, so it needs no layout.
struct LoaderInfo;
struct RuntimeRequest;
using NegotiateFunction = XrResult (*)(const LoaderInfo*, RuntimeRequest*);

// Null until the attach has resolved the runtime's function; written only while loading.
NegotiateFunction negotiateFunction();

}  // namespace vaxo::entryshim
