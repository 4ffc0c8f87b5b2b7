// The shim's one export: the loader's negotiation, handed to the runtime library unchanged.
#include "attach.hpp"

extern "C" __attribute__((visibility("default"))) XrResult xrNegotiateLoaderRuntimeInterface(
    const vaxo::entryshim::LoaderInfo* loaderInfo, vaxo::entryshim::RuntimeRequest* runtimeRequest) {
    const vaxo::entryshim::NegotiateFunction negotiate = vaxo::entryshim::negotiateFunction();
    if (negotiate == nullptr) return XR_ERROR_RUNTIME_FAILURE;
    return negotiate(loaderInfo, runtimeRequest);
}
