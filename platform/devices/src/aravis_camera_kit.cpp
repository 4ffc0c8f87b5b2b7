// The camera kit on Aravis, the GenICam stack of Linux (USB3 Vision and GigE Vision). One kit
// system is Aravis's merged device list; a camera is an ArvDevice with its features, its memory
// as the readable port, a stream whose "new-buffer" signal runs on Aravis's stream thread, and
// its "control-lost" signal as the device-lost event.
#include "aravis_camera_kit.hpp"

#include <arv.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace vaxo::platform::camera_kit {
namespace {

// Buffers queued on the stream: the camera fills one while the callback holds another.
constexpr int kStreamBuffers = 4;

// The line comes from the caller, since `__LINE__` taken here would name this function for every
// error.
[[noreturn]] void fail(const std::string& what, int line) { throw CameraKitError(what, __FILE__, line); }

// Throws the kit's error for a failed Aravis call, with Aravis's own message.
void check(GError* error, int line) {
    // A null error means success, so callers pass the result on unconditionally. On failure the
    // text is copied first, because g_error_free() frees the message along with the error.
    if (error == nullptr) return;
    const std::string message = error->message;
    g_error_free(error);
    fail(message, line);
}

// Gives back one GObject reference. An Owned pointer therefore stands for exactly one reference,
// and the object lives on if someone else holds another.
struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// Feature access runs on the caller's thread, while the two static handlers run on Aravis threads
// with `this` as their user data. Only lost_, the callbacks and the frame budget are shared
// between them, under an atomic and two mutexes.
class AravisCamera final : public Camera {
public:
    // Takes over the caller's reference to the device. The signal keeps a bare `this`, so the
    // destructor has to disconnect it.
    explicit AravisCamera(ArvDevice* device) : device_(device) {
        // Values outside a feature's range are refused by the camera kit, not sent on.
        arv_device_set_range_check_policy(device, ARV_RANGE_CHECK_POLICY_ENABLE);
        lostSignal_ = g_signal_connect(device, "control-lost", G_CALLBACK(&AravisCamera::onControlLost), this);
    }
    // The stream goes first, while its device and the callbacks still exist. The lost signal is
    // disconnected before device_ drops its reference, because the device may outlive this object
    // if others hold it and would then call a dead camera.
    ~AravisCamera() override {
        stopStream();
        g_signal_handler_disconnect(device_.get(), lostSignal_);
    }

    // Borrowed: no reference is added, so the pointer is good only while this camera lives or the
    // caller takes its own reference.
    ArvDevice* device() const { return device_.get(); }

    // Missing covers more than an unknown name: a node that exists but holds none of these value
    // types, such as a command, ends there too.
    FeatureKind featureKind(const std::string& name) const override {
        ArvGcNode* node = arv_device_get_feature(device_.get(), name.c_str());
        if (node == nullptr) return FeatureKind::Missing;
        // An enumeration is also an integer and a string: it is asked first.
        if (ARV_IS_GC_ENUMERATION(node)) return FeatureKind::Enumeration;
        if (ARV_IS_GC_BOOLEAN(node)) return FeatureKind::Boolean;
        if (ARV_IS_GC_FLOAT(node)) return FeatureKind::Float;
        if (ARV_IS_GC_INTEGER(node)) return FeatureKind::Integer;
        if (ARV_IS_GC_STRING(node)) return FeatureKind::String;
        return FeatureKind::Missing;
    }
    bool isReadable(const std::string& name) const override {
        const ArvGcAccessMode mode = accessMode(name);
        return mode == ARV_GC_ACCESS_MODE_RO || mode == ARV_GC_ACCESS_MODE_RW;
    }
    // An undefined access mode fails both this test and isReadable(), so an absent or currently
    // unavailable feature is neither readable nor writable, and no exception is thrown.
    bool isWritable(const std::string& name) const override {
        const ArvGcAccessMode mode = accessMode(name);
        return mode == ARV_GC_ACCESS_MODE_WO || mode == ARV_GC_ACCESS_MODE_RW;
    }

    // The accessors below share one pattern: the GError starts out null, as GLib requires, and
    // check() throws before a value from a failed call can be returned.
    double readFloat(const std::string& name) const override {
        GError* error = nullptr;
        const double value = arv_device_get_float_feature_value(device_.get(), name.c_str(), &error);
        check(error, __LINE__);
        return value;
    }
    void writeFloat(const std::string& name, double value) override {
        GError* error = nullptr;
        arv_device_set_float_feature_value(device_.get(), name.c_str(), value, &error);
        check(error, __LINE__);
    }
    std::int64_t readInteger(const std::string& name) const override {
        GError* error = nullptr;
        const gint64 value = arv_device_get_integer_feature_value(device_.get(), name.c_str(), &error);
        check(error, __LINE__);
        return value;
    }
    void writeInteger(const std::string& name, std::int64_t value) override {
        GError* error = nullptr;
        arv_device_set_integer_feature_value(device_.get(), name.c_str(), value, &error);
        check(error, __LINE__);
    }
    void writeBoolean(const std::string& name, bool value) override {
        GError* error = nullptr;
        arv_device_set_boolean_feature_value(device_.get(), name.c_str(), value, &error);
        check(error, __LINE__);
    }
    std::string readText(const std::string& name) const override {
        GError* error = nullptr;
        const char* value = arv_device_get_string_feature_value(device_.get(), name.c_str(), &error);
        check(error, __LINE__);
        // Building a std::string from a null pointer is undefined, so a null without an error
        // becomes empty text.
        return value != nullptr ? value : "";
    }
    bool hasEnumEntry(const std::string& name, const std::string& entry) const override {
        // Asking first makes a missing feature or one of another type a plain false. An error from
        // the query itself still throws.
        if (featureKind(name) != FeatureKind::Enumeration) return false;
        GError* error = nullptr;
        const gboolean available =
            arv_device_is_enumeration_entry_available(device_.get(), name.c_str(), entry.c_str(), &error);
        check(error, __LINE__);
        return available;
    }
    void writeEnumEntry(const std::string& name, const std::string& entry) override {
        GError* error = nullptr;
        // The entry is written by name through the string setter, which works because an
        // enumeration is also a string feature.
        arv_device_set_string_feature_value(device_.get(), name.c_str(), entry.c_str(), &error);
        check(error, __LINE__);
    }

    void readPort(std::uint64_t address, std::span<std::uint8_t> destination) override {
        // Aravis's simulated camera reads past its memory instead of refusing.
        if (ARV_IS_FAKE_DEVICE(device_.get()) &&
            (address > ARV_FAKE_CAMERA_MEMORY_SIZE || destination.size() > ARV_FAKE_CAMERA_MEMORY_SIZE - address)) {
            fail("address outside the camera's memory", __LINE__);
        }
        GError* error = nullptr;
        if (!arv_device_read_memory(device_.get(), address, static_cast<guint32>(destination.size()),
                                    destination.data(), &error)) {
            // Throws Aravis's message if there is one; a failure reported by the return value
            // alone falls through to the general text.
            check(error, __LINE__);
            fail("port read failed", __LINE__);
        }
    }

    void acquisitionStart() override { execute("AcquisitionStart", __LINE__); }
    void acquisitionStop() override { execute("AcquisitionStop", __LINE__); }

    void startStream(std::uint32_t frameCount, std::function<void(const StreamBuffer&)> onBuffer,
                     std::function<void(const std::string&)> onError) override {
        // Ends an earlier stream first, so a failure further down leaves the camera with no stream
        // and no callbacks. This only prepares reception; acquisitionStart() is a separate call.
        stopStream();
        if (lost_) fail("device lost", __LINE__);
        // The buffers are sized once from the current payload, so a feature change that enlarges
        // the image needs a new startStream().
        const std::int64_t payload = readInteger("PayloadSize");
        if (payload <= 0) fail("no payload size", __LINE__);
        GError* error = nullptr;
        Owned<ArvStream> stream(arv_device_create_stream(device_.get(), nullptr, nullptr, &error));
        check(error, __LINE__);
        if (!stream) fail("no stream", __LINE__);
        for (int i = 0; i < kStreamBuffers; ++i) {
            // The stream takes ownership of each pushed buffer.
            arv_stream_push_buffer(stream.get(), arv_buffer_new(static_cast<std::size_t>(payload), nullptr));
        }
        {
            // The callbacks and the budget are in place before the signal is connected, so the
            // first buffer handled already finds them.
            std::lock_guard lock(streamMutex_);
            framesLeft_ = frameCount;
            onBuffer_ = std::move(onBuffer);
            onError_ = std::move(onError);
        }
        newBufferSignal_ = g_signal_connect(stream.get(), "new-buffer", G_CALLBACK(&AravisCamera::onNewBuffer), this);
        arv_stream_set_emit_signals(stream.get(), TRUE);
        stream_ = std::move(stream);
    }

    void stopStream() override {
        if (!stream_) return;
        // No new emissions from here on, but a handler may still be running; the reset below waits
        // for it.
        arv_stream_set_emit_signals(stream_.get(), FALSE);
        g_signal_handler_disconnect(stream_.get(), newBufferSignal_);
        // The last reference: Aravis stops and joins its stream thread here.
        stream_.reset();
        // Locked only after the join: onNewBuffer() takes this mutex, so holding it while waiting
        // for the stream thread would deadlock. For the same reason a stream callback must not
        // call stopStream().
        std::lock_guard lock(streamMutex_);
        onBuffer_ = nullptr;
        onError_ = nullptr;
    }

    // Waits for a running handler, so the old one is not called after this returns. A loss that
    // was already reported is not repeated to the new handler; isDeviceLost() tells of it. The
    // handler must not call this itself, as the mutex is not recursive.
    void setDeviceLostHandler(std::function<void()> onLost) override {
        std::lock_guard lock(lostMutex_);
        onLost_ = std::move(onLost);
    }
    bool isDeviceLost() const override { return lost_; }

private:
    // Undefined stands for a missing node, one that is not a feature, and a feature the camera
    // does not offer in its present state.
    ArvGcAccessMode accessMode(const std::string& name) const {
        ArvGcNode* node = arv_device_get_feature(device_.get(), name.c_str());
        if (node == nullptr || !ARV_IS_GC_FEATURE_NODE(node)) return ARV_GC_ACCESS_MODE_UNDEFINED;
        if (!arv_gc_feature_node_is_available(ARV_GC_FEATURE_NODE(node), nullptr)) return ARV_GC_ACCESS_MODE_UNDEFINED;
        return arv_gc_feature_node_get_actual_access_mode(ARV_GC_FEATURE_NODE(node));
    }

    // Takes the line of the calling method, so that the error tells which command failed.
    void execute(const char* command, int line) {
        GError* error = nullptr;
        arv_device_execute_command(device_.get(), command, &error);
        check(error, line);
    }

    // On Aravis's stream thread.
    static void onNewBuffer(ArvStream* stream, gpointer self) {
        auto* camera = static_cast<AravisCamera*>(self);
        ArvBuffer* buffer = arv_stream_try_pop_buffer(stream);
        if (buffer == nullptr) return;
        {
            std::lock_guard lock(camera->streamMutex_);
            // Failed buffers are reported even when the budget is spent, and do not use it up.
            // With a budget of 2 and buffers good, bad, good, good, the first and third are
            // delivered, the second reports an error and the fourth is dropped.
            if (arv_buffer_get_status(buffer) != ARV_BUFFER_STATUS_SUCCESS) {
                if (camera->onError_) camera->onError_("buffer status " + std::to_string(arv_buffer_get_status(buffer)));
            } else if (camera->framesLeft_ > 0 && camera->onBuffer_) {
                --camera->framesLeft_;
                std::size_t bytes = 0;
                const void* data = arv_buffer_get_data(buffer, &bytes);
                // Runs with streamMutex_ held and points into Aravis's buffer, so the receiver
                // must copy what it wants to keep before returning.
                camera->onBuffer_(StreamBuffer{static_cast<const std::uint8_t*>(data), bytes});
            }
        }
        // Every popped buffer goes back, whether delivered, failed or dropped; otherwise the
        // stream would run out of buffers to fill.
        arv_stream_push_buffer(stream, buffer);
    }

    // On the Aravis thread that found the camera gone.
    static void onControlLost(ArvDevice*, gpointer self) {
        auto* camera = static_cast<AravisCamera*>(self);
        // Set before the handler runs, so that isDeviceLost() is already true inside it. Nothing
        // clears it: a camera that comes back has to be opened anew.
        camera->lost_ = true;
        std::lock_guard lock(camera->lostMutex_);
        if (camera->onLost_) camera->onLost_();
    }

    // Declared before stream_, so that it is destroyed after it.
    Owned<ArvDevice> device_;
    gulong lostSignal_ = 0;
    std::atomic<bool> lost_{false};
    std::mutex lostMutex_;
    std::function<void()> onLost_;

    Owned<ArvStream> stream_;
    gulong newBufferSignal_ = 0;
    std::mutex streamMutex_;  // the callbacks and frame budget, against a stop
    // Good frames still to deliver. At zero the stream keeps running and its frames are discarded
    // until stopStream().
    std::uint32_t framesLeft_ = 0;
    std::function<void(const StreamBuffer&)> onBuffer_;
    std::function<void(const std::string&)> onError_;
};

class AravisSystem final : public System {
public:
    AravisSystem() {
        // The display's camera is a USB3 Vision camera; asking the network for cameras costs a
        // discovery timeout at every list update.
        arv_disable_interface("GigEVision");
        // An empty variable counts as unset. The GenICam file is named before the simulated
        // interface is enabled, so that its camera is described by that file.
        const char* genicam = std::getenv(kAravisFakeCameraVariable);
        if (genicam != nullptr && *genicam != '\0') {
            arv_set_fake_camera_genicam_filename(genicam);
            arv_enable_interface("Fake");
        }
    }

    void updateDeviceList() override {
        arv_update_device_list();
        // The ids are a snapshot: deviceCount() and openDevice() use it until the next update, and
        // before the first one there are no devices.
        ids_.clear();
        for (unsigned i = 0; i < arv_get_n_devices(); ++i) {
            if (const char* id = arv_get_device_id(i)) ids_.emplace_back(id);
        }
    }
    // Aravis merges its transports into one list.
    std::size_t interfaceCount() const override { return 1; }
    std::size_t deviceCount(std::size_t interfaceIndex) const override { return interfaceIndex == 0 ? ids_.size() : 0; }

    std::unique_ptr<Camera> openDevice(std::size_t interfaceIndex, std::size_t deviceIndex) override {
        if (interfaceIndex != 0 || deviceIndex >= ids_.size()) fail("no such device", __LINE__);
        GError* error = nullptr;
        // Opened by id rather than by position, so a change in Aravis's own list cannot make the
        // index select another camera.
        ArvDevice* device = arv_open_device(ids_[deviceIndex].c_str(), &error);
        check(error, __LINE__);
        if (device == nullptr) fail("device cannot be opened", __LINE__);
        return std::make_unique<AravisCamera>(device);
    }

private:
    std::vector<std::string> ids_;
};

}  // namespace

// Null for a camera of another backend. The device stays owned by the camera.
ArvDevice* aravisDeviceOf(Camera& camera) {
    auto* aravis = dynamic_cast<AravisCamera*>(&camera);
    return aravis != nullptr ? aravis->device() : nullptr;
}

std::unique_ptr<System> createAravisSystem() { return std::make_unique<AravisSystem>(); }

}  // namespace vaxo::platform::camera_kit
