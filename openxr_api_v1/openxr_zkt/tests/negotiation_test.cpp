// The loader's negotiation and the function lookup, on the real libviewcore.so loaded directly.
#include <gtest/gtest.h>
#include <openxr/openxr.h>

#include <cstring>
#include <memory>

#include "openxr_zkt/entry_points.hpp"
#include "platform/os/dynamic_library.hpp"

namespace openxr_test {
namespace {

using vaxo::openxr::XrNegotiateLoaderInfo;
using vaxo::openxr::XrNegotiateRuntimeRequest;
using Negotiate = XrResult (*)(const XrNegotiateLoaderInfo*, XrNegotiateRuntimeRequest*);

// Loads the runtime library without the loader and calls its negotiation function as a loader
// would. GoodLoaderInfo and EmptyRequest build a pair of records that is accepted, and the tests
// either use them as they are or spoil one field. A successful negotiation hands out the function
// lookup, so a test that needs it must negotiate first, which Lookup does.
XrNegotiateLoaderInfo GoodLoaderInfo() {
    return {1, 1, 40, 1, 1, XR_MAKE_VERSION(1, 0, 0), XR_MAKE_VERSION(1, 1, 40)};
}
// The version fields start at 0 and the pointer at null, so whatever the runtime writes can be
// told from the initial state.
XrNegotiateRuntimeRequest EmptyRequest() { return {3, 1, 40, 0, 0, nullptr}; }
// Never called; its address serves as a non-null marker that shows whether an output pointer was
// overwritten.
void Sentinel() {}

// GoogleTest makes a new fixture object for each test, so each one loads the library and finds the
// function for itself. A failed ASSERT in SetUp keeps the test body from running with a null
// negotiate_.
class Negotiation : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        library_ = vaxo::platform::DynamicLibrary::load(VIEWCORE_LIBRARY_PATH, &error);
        ASSERT_NE(library_, nullptr) << error;
        negotiate_ = reinterpret_cast<Negotiate>(library_->symbol("xrNegotiateLoaderRuntimeInterface"));
        ASSERT_NE(negotiate_, nullptr);
    }
    PFN_xrGetInstanceProcAddr Lookup() {
        const XrNegotiateLoaderInfo info = GoodLoaderInfo();
        XrNegotiateRuntimeRequest request = EmptyRequest();
        // An EXPECT, since ASSERT cannot be used in a function that returns a value. The caller
        // therefore checks the returned pointer for null.
        EXPECT_EQ(negotiate_(&info, &request), XR_SUCCESS);
        return request.getInstanceProcAddr;
    }
    // Must stay loaded as long as negotiate_ or any looked-up function is called, because they
    // point into its code.
    std::unique_ptr<vaxo::platform::DynamicLibrary> library_;
    Negotiate negotiate_ = nullptr;
};

TEST_F(Negotiation, AcceptsALoaderWhoseWindowHoldsTheRequiredVersion) {
    const XrNegotiateLoaderInfo info = GoodLoaderInfo();
    XrNegotiateRuntimeRequest request = EmptyRequest();
    ASSERT_EQ(negotiate_(&info, &request), XR_SUCCESS);
    EXPECT_EQ(request.runtimeInterfaceVersion, 1u);
    EXPECT_EQ(request.runtimeApiVersion, XR_MAKE_VERSION(1, 0, 40));
    EXPECT_NE(request.getInstanceProcAddr, nullptr);
}

TEST_F(Negotiation, RefusesBadRecordsAndWindowsWithoutWriting) {
    struct Case {
        const char* what;
        void (*change)(XrNegotiateLoaderInfo&, XrNegotiateRuntimeRequest&);
    };
    // Each case spoils one field of an accepted pair, so a refusal can be traced to that field. A
    // window of 1.0.0 to 1.0.40 is refused while one up to 1.1.40 is accepted, so the version it
    // must hold lies above 1.0.40.
    const Case cases[] = {
        {"loader info type", [](XrNegotiateLoaderInfo& i, XrNegotiateRuntimeRequest&) { i.structType = 2; }},
        {"loader info version", [](XrNegotiateLoaderInfo& i, XrNegotiateRuntimeRequest&) { i.structVersion = 2; }},
        {"loader info size", [](XrNegotiateLoaderInfo& i, XrNegotiateRuntimeRequest&) { i.structSize = 48; }},
        {"request type", [](XrNegotiateLoaderInfo&, XrNegotiateRuntimeRequest& r) { r.structType = 1; }},
        {"request size", [](XrNegotiateLoaderInfo&, XrNegotiateRuntimeRequest& r) { r.structSize = 32; }},
        {"max interface 2", [](XrNegotiateLoaderInfo& i, XrNegotiateRuntimeRequest&) { i.maxInterfaceVersion = 2; }},
        {"min interface 2", [](XrNegotiateLoaderInfo& i, XrNegotiateRuntimeRequest&) { i.minInterfaceVersion = 2; }},
        {"max api 1.0.40",
         [](XrNegotiateLoaderInfo& i, XrNegotiateRuntimeRequest&) { i.maxApiVersion = XR_MAKE_VERSION(1, 0, 40); }},
        {"min api 1.2.0",
         [](XrNegotiateLoaderInfo& i, XrNegotiateRuntimeRequest&) { i.minApiVersion = XR_MAKE_VERSION(1, 2, 0); }},
    };
    for (const Case& c : cases) {
        XrNegotiateLoaderInfo info = GoodLoaderInfo();
        XrNegotiateRuntimeRequest request = EmptyRequest();
        c.change(info, request);
        // Copied after the change, so the comparison finds only what the runtime wrote.
        const XrNegotiateRuntimeRequest before = request;
        EXPECT_EQ(negotiate_(&info, &request), XR_ERROR_INITIALIZATION_FAILED) << c.what;
        EXPECT_EQ(std::memcmp(&before, &request, sizeof request), 0) << c.what;
    }
    XrNegotiateRuntimeRequest request = EmptyRequest();
    EXPECT_EQ(negotiate_(nullptr, &request), XR_ERROR_INITIALIZATION_FAILED);
}

TEST_F(Negotiation, EveryTableFunctionResolvesWithANullInstanceExceptTheGatedOnes) {
    const PFN_xrGetInstanceProcAddr lookup = Lookup();
    ASSERT_NE(lookup, nullptr);
    std::size_t resolved = 0;
    for (const auto& entry : vaxo::openxr::kFunctionNames) {
        // Reset to null for each entry, so a pointer from the previous lookup cannot pass for this
        // one's.
        PFN_xrVoidFunction function = nullptr;
        const XrResult result = lookup(XR_NULL_HANDLE, entry.name, &function);
        if (entry.gate == vaxo::openxr::ExtensionGate::None) {
            EXPECT_EQ(result, XR_SUCCESS) << entry.name;
            EXPECT_NE(function, nullptr) << entry.name;
            ++resolved;
        } else {
            EXPECT_EQ(result, XR_ERROR_FUNCTION_UNSUPPORTED) << entry.name;
            EXPECT_EQ(function, nullptr) << entry.name;
        }
    }
    // Both totals are fixed on purpose: 58 names less 55 resolved leaves 3 gated ones. Adding a
    // function to the table means updating them here.
    EXPECT_EQ(std::size(vaxo::openxr::kFunctionNames), 58u);
    EXPECT_EQ(resolved, 55u);
    const PFN_xrVoidFunction sentinel = &Sentinel;
    // Starting from a non-null value shows that an unknown name leaves the output alone; from
    // null, an untouched pointer and a cleared one would look the same.
    PFN_xrVoidFunction function = sentinel;
    EXPECT_EQ(lookup(XR_NULL_HANDLE, "xrCreateVulkanInstanceKHR", &function), XR_ERROR_FUNCTION_UNSUPPORTED);
    EXPECT_EQ(function, sentinel);
    // Names are matched with their case, so the lower-case spelling of a real function is unknown.
    EXPECT_EQ(lookup(XR_NULL_HANDLE, "xrcreateinstance", &function), XR_ERROR_FUNCTION_UNSUPPORTED);
}

}  // namespace
}  // namespace openxr_test
