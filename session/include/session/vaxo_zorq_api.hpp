/*
 * Declares a C-linkage interface around an opaque XrSession: create hands the handle out through
 * its last parameter, the calls in between take it by value, and destroy takes its address. Pose
 * reads go through a cache that has its own update call, so refreshing and reading are separate
 * steps. Submission has one function per graphics API and per texture layout. Since the error
 * count is added to the caller's variable, that variable must be set to 0 first to get the plain
 * number. Device listing and the log callback need no session, just a product name.
 */
#pragma once
// The session family of libviewcore.so: create, begin, end and destroy a session of one
// display, read its cached poses, projections and display data, submit frames, list the
// session's system errors and the attached devices. All return 0 or a negative code.
#include <cstdint>

#include "middleware/node_result.hpp"
#include "session/device_enumeration_record.hpp"
#include "session/session_types.hpp"
#include "session/viewcore_export.hpp"

namespace vaxo::platform::d3d11 {
// Forward declarations are enough because the exports only pass pointers, so including this header
// does not pull in any Direct3D definitions.
class Device;
class Texture2D;
}  // namespace vaxo::platform::d3d11
namespace vaxo::platform::d3d12 {
// These must stay ahead of the namespace aliases below, which can only name a namespace that has
// already been declared.
class CommandQueue;
class Resource;
}  // namespace vaxo::platform::d3d12

namespace vaxo::zorq::viewcore {

using NodeResult = xr_recognizer_node_if::NodeResult;
namespace d3d11 = platform::d3d11;
namespace d3d12 = platform::d3d12;

// Flags travel as one-byte integers here and in the submit calls, which fixes their width for
// callers in other languages.
VIEWCORE_API std::int32_t vaxo_zorqCreateSession(const char* productName, const DeviceEnumerationRecord* device,
                                                 std::uint8_t exclusive, std::uint8_t clientKind, XrSession** out);
// Takes the address of the handle, not the handle itself as the other calls do.
VIEWCORE_API std::int32_t vaxo_zorqDestroySession(XrSession** session);
VIEWCORE_API std::int32_t vaxo_zorqBeginSession(XrSession* session);
VIEWCORE_API std::int32_t vaxo_zorqEndSession(XrSession* session);
// The states are single bits, so a caller can test several with one mask: state & (kSessionBegun |
// kSessionRunning) is state & 12, nonzero for either of the two.
VIEWCORE_API std::int32_t vaxo_zorqGetSessionState(XrSession* session, std::int32_t* state);
VIEWCORE_API std::int32_t vaxo_zorqUpdateTrackingResultCache(XrSession* session);
// index 0 the head, 1 and 2 the eyes.
VIEWCORE_API std::int32_t vaxo_zorqGetCachedPose(XrSession* session, std::int32_t index, Pose* pose,
                                                 std::uint8_t* tracked);
VIEWCORE_API std::int32_t vaxo_zorqGetProjection(XrSession* session, std::int32_t viewIndex,
                                                 ProjectionFrustum* projection);
// The record gives the tilt in radians, whereas the GetSystemTiltDegree setting is an integer in
// degrees. Its pixelCount is the product of the two pixel sizes: 3840 by 2160 gives 8294400.
VIEWCORE_API std::int32_t vaxo_zorqGetDisplaySpec(XrSession* session, SessionDisplaySpec* displayRecord);
VIEWCORE_API std::int32_t vaxo_zorqGetTargetMonitorRectangle(XrSession* session, MonitorRect* rect);
VIEWCORE_API std::int32_t vaxo_zorqSetColorSpace(XrSession* session, std::int32_t a, std::int32_t b, float gamma);
VIEWCORE_API std::int32_t vaxo_zorqEnableStereo(XrSession* session, std::uint8_t enable);
// C linkage allows no overloads, so each graphics API and texture layout needs a name of its own.
VIEWCORE_API std::int32_t vaxo_zorqSubmitD3d11(XrSession* session, d3d11::Device* device, d3d11::Texture2D* texture,
                                               std::uint8_t submitOption, d3d11::Texture2D* renderTarget);
VIEWCORE_API std::int32_t vaxo_zorqBlendSubmitD3d11(XrSession* session, d3d11::Device* device,
                                                    d3d11::Texture2D* texture, std::uint8_t submitOption,
                                                    d3d11::Texture2D* renderTarget);
// Takes a command queue where the Direct3D 11 call takes a device, because Direct3D 12 executes
// work through a queue.
VIEWCORE_API std::int32_t vaxo_zorqSubmitD3d12(XrSession* session, d3d12::CommandQueue* commandQueue,
                                               std::uint32_t nodeMask, d3d12::Resource* texture,
                                               std::uint8_t submitOption, std::int32_t textureParam,
                                               d3d12::Resource* renderTarget);
// OpenGL texture names mean something only within a context and those sharing with it, and no
// context is passed, so the names have to belong to the one current on the calling thread.
VIEWCORE_API std::int32_t vaxo_zorqSubmitOpengl(XrSession* session, std::uint32_t texture, std::uint8_t submitOption,
                                                std::uint32_t renderTarget);
// Takes one texture for each eye, where the calls above take a single texture.
VIEWCORE_API std::int32_t vaxo_zorqSubmitMultiPassD3d11(XrSession* session, d3d11::Device* device,
                                                        d3d11::Texture2D* leftTexture,
                                                        d3d11::Texture2D* rightTexture, std::uint8_t submitOption,
                                                        d3d11::Texture2D* renderTarget);
// The untyped pointers convert from any object pointer, so the compiler does not notice arguments
// given in the wrong order.
VIEWCORE_API std::int32_t vaxo_zorqSubmitMultiPassD3d12(XrSession* session, void* a1, std::int32_t a2, void* a3,
                                                        void* a4, std::uint8_t submitOption, std::int32_t a6,
                                                        void* a7);
// Left and right have the same integer type, so swapping them compiles without a warning.
VIEWCORE_API std::int32_t vaxo_zorqSubmitMultiPassOpengl(XrSession* session, std::uint32_t leftTexture,
                                                         std::uint32_t rightTexture, std::uint8_t submitOption,
                                                         std::uint32_t renderTarget);
// The oldest pending system error, left pending; `error` is untouched when none is pending.
VIEWCORE_API std::int32_t vaxo_zorqGetXrSystemError(XrSession* session, NodeResult* error);
// Takes up to `count` pending errors into `list`, oldest first.
VIEWCORE_API std::int32_t vaxo_zorqGetXrSystemErrorList(XrSession* session, std::uint16_t count, NodeResult* list);
// Adds the number of pending errors to `*count`.
VIEWCORE_API std::int32_t vaxo_zorqGetXrSystemErrorNum(XrSession* session, std::uint16_t* count);

VIEWCORE_API std::int32_t vaxo_zorqGetDeviceNum(const char* productName, std::uint64_t* count);
// The caller owns `records` and must provide room for `count` elements. Devices can come or go
// after vaxo_zorqGetDeviceNum was asked, so that number may already be out of date here.
VIEWCORE_API std::int32_t vaxo_zorqEnumerateDevices(const char* productName, std::uint64_t count,
                                                    DeviceEnumerationRecord* records);
VIEWCORE_API std::int32_t vaxo_zorqGetMultiDisplayDeviceNum(const char* productName, std::uint64_t* count);
// Uses another record type than vaxo_zorqEnumerateDevices, so size the array with
// vaxo_zorqGetMultiDisplayDeviceNum and not with the plain device count.
VIEWCORE_API std::int32_t vaxo_zorqEnumerateMultiDisplayDevices(const char* productName, std::uint64_t count,
                                                                MultiDisplayDeviceEnumerationRecord* records);
// The callback type has no user-data parameter, so a callback that needs state must reach it
// through something global.
VIEWCORE_API std::int32_t vaxo_zorqSetDebugLogCallback(const char* productName, DebugLogCallback callback);

}  // namespace vaxo::zorq::viewcore
