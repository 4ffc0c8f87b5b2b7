// The camera kit on Aravis against Aravis's own simulated camera, described by the GenICam file of
// a MORV-A1 camera: features with their kinds and ranges, the image stream, the port and the
// camera-lost event.
#include "aravis_camera_kit.hpp"
#include "platform/simulated/simulated_camera_kit.hpp"

#include <arv.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace vaxo::platform::camera_kit {
namespace {

using namespace std::chrono_literals;

// SetUp writes this size to the camera, and the tests expect one byte a pixel: 648 * 474 = 307152
// bytes a frame.
constexpr std::int64_t kWidth = 648, kHeight = 474;

bool waitFor(const std::function<bool()>& condition) {
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last look after the deadline, so a condition that came true during the final sleep still
    // counts.
    return condition();
}

class AravisKit : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before the device list is read, so that the simulated camera is the one
        // device found there.
        useAravisSimulatedMorvA1Camera();
        system_ = createAravisSystem();
        system_->updateDeviceList();
        ASSERT_EQ(system_->interfaceCount(), 1u);
        ASSERT_EQ(system_->deviceCount(0), 1u);
        camera_ = system_->openDevice(0, 0);
        ASSERT_TRUE(camera_);
        camera_->writeInteger("Width", kWidth);
        camera_->writeInteger("Height", kHeight);
    }

    // Reaches the simulated camera behind the kit, so that a test can set its memory without going
    // through the code under test.
    ArvFakeCamera* fake() { return arv_fake_device_get_fake_camera(ARV_FAKE_DEVICE(aravisDeviceOf(*camera_))); }

    std::unique_ptr<System> system_;
    // Declared after system_ and therefore destroyed before it.
    std::unique_ptr<Camera> camera_;
};

TEST_F(AravisKit, FeaturesHaveTheirKindsAccessAndRanges) {
    const struct {
        const char* name;
        FeatureKind kind;
        bool writable;
    } features[] = {
        {"Gain", FeatureKind::Float, true},          {"BlackLevel", FeatureKind::Float, true},
        {"ExposureTime", FeatureKind::Float, true},  {"AutoLightTarget", FeatureKind::Integer, true},
        {"ExposureMode", FeatureKind::Enumeration, true}, {"PayloadSize", FeatureKind::Integer, false},
        {"NoSuchFeature", FeatureKind::Missing, false},
    };
    for (const auto& f : features) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(camera_->featureKind(f.name), f.kind);
        // A missing feature must answer false here instead of throwing; reading its value, further
        // down, does throw.
        EXPECT_EQ(camera_->isReadable(f.name), f.kind != FeatureKind::Missing);
        EXPECT_EQ(camera_->isWritable(f.name), f.writable);
    }

    camera_->writeFloat("Gain", 27.5);
    EXPECT_DOUBLE_EQ(camera_->readFloat("Gain"), 27.5);
    // Beyond the camera's range the kit refuses the value and the camera keeps its own.
    EXPECT_THROW(camera_->writeFloat("Gain", 48.5), CameraKitError);
    EXPECT_DOUBLE_EQ(camera_->readFloat("Gain"), 27.5);
    // 256 refused and 255 accepted together pin the upper end of the range.
    EXPECT_THROW(camera_->writeInteger("AutoLightTarget", 256), CameraKitError);
    camera_->writeInteger("AutoLightTarget", 255);
    EXPECT_EQ(camera_->readInteger("AutoLightTarget"), 255);

    EXPECT_TRUE(camera_->hasEnumEntry("ExposureAuto", "Continuous"));
    EXPECT_FALSE(camera_->hasEnumEntry("ExposureAuto", "Once"));
    // Asking a feature that is not an enumeration for an entry gives false, not an error.
    EXPECT_FALSE(camera_->hasEnumEntry("Gain", "Continuous"));
    camera_->writeEnumEntry("ExposureAuto", "Continuous");
    EXPECT_EQ(camera_->readText("ExposureAuto"), "Continuous");
    EXPECT_THROW(camera_->writeEnumEntry("ExposureAuto", "Once"), CameraKitError);
    EXPECT_THROW(camera_->readFloat("NoSuchFeature"), CameraKitError);
    EXPECT_EQ(camera_->readInteger("PayloadSize"), kWidth * kHeight);
}

TEST_F(AravisKit, StreamDeliversTheCamerasFramesUpToTheCountAndStopsWhenAsked) {
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> frames;
    // Written on the stream's thread and read on the test's, outside the mutex, hence atomic.
    std::atomic<std::thread::id> streamThread;
    std::vector<std::string> errors;
    const auto onBuffer = [&](const StreamBuffer& buffer) {
        streamThread = std::this_thread::get_id();
        std::lock_guard lock(mutex);
        // The pixels are copied so that they can be compared after the callback has returned.
        frames.emplace_back(buffer.pixels, buffer.pixels + buffer.bytes);
    };
    const auto onError = [&](const std::string& what) {
        std::lock_guard lock(mutex);
        errors.push_back(what);
    };
    const auto count = [&] {
        std::lock_guard lock(mutex);
        return frames.size();
    };

    camera_->startStream(3, onBuffer, onError);
    camera_->acquisitionStart();
    ASSERT_TRUE(waitFor([&] { return count() == 3; }));
    std::this_thread::sleep_for(200ms);  // five more frames' time: none beyond the count
    EXPECT_EQ(count(), 3u);
    EXPECT_NE(streamThread.load(), std::this_thread::get_id());
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(errors.empty());
        // Whole frames of the camera's moving pattern: each frame differs from the one before.
        for (const auto& frame : frames) {
            ASSERT_EQ(frame.size(), static_cast<std::size_t>(kWidth * kHeight));
            // Compares the first pixel with the one in the middle of the first row, at index 324;
            // an image of one flat value would fail.
            EXPECT_NE(frame.front(), frame[kWidth / 2]);
        }
        EXPECT_NE(frames[0], frames[1]);
    }

    // Stopped, nothing more arrives; a new stream starts afresh.
    camera_->stopStream();
    // The count is far beyond what the test can reach, so the stream ends by being stopped. The
    // acquisition started earlier is still running, and no second start is needed.
    camera_->startStream(0xFFFFFFFFu, onBuffer, onError);
    // The three frames of the first stream are still in the list, so this waits for two new ones.
    ASSERT_TRUE(waitFor([&] { return count() >= 5; }));
    camera_->acquisitionStop();
    camera_->stopStream();
    // Taken after stopStream has returned; a frame delivered later would raise the count during
    // the sleep.
    const std::size_t stopped = count();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(count(), stopped);
}

TEST_F(AravisKit, PortReadsTheCamerasMemoryAndRefusesWhatLiesOutsideIt) {
    const std::uint8_t block[4] = {0x12, 0x34, 0x56, 0x78};
    ASSERT_TRUE(arv_fake_camera_write_memory(fake(), 0x8000, sizeof block, block));
    std::uint8_t read[4] = {};
    camera_->readPort(0x8000, read);
    EXPECT_EQ(std::vector<std::uint8_t>(read, read + 4), std::vector<std::uint8_t>(block, block + 4));
    // The simulated camera has no calibration block at the camera's address.
    std::vector<std::uint8_t> calibration(512);
    EXPECT_THROW(camera_->readPort(0x12E0004, calibration), CameraKitError);
    // Starts two bytes before the end of the memory with a four-byte buffer, so a read that lies
    // partly outside must be refused too.
    EXPECT_THROW(camera_->readPort(ARV_FAKE_CAMERA_MEMORY_SIZE - 2, read), CameraKitError);
}

TEST_F(AravisKit, ControlLostRunsTheHandlerOnAravisThreadAndEndsStreaming) {
    std::atomic<bool> ran{false};
    std::thread::id handlerThread;
    camera_->setDeviceLostHandler([&] {
        handlerThread = std::this_thread::get_id();
        ran = true;
    });
    EXPECT_FALSE(camera_->isDeviceLost());
    // The signal is emitted on a thread of its own, so the comparison below can tell that the
    // handler ran right there and not on the test's thread.
    std::thread aravis([&] { g_signal_emit_by_name(aravisDeviceOf(*camera_), "control-lost"); });
    // Taken before join, since a joined thread no longer has its id. The join also makes it sound
    // to read the plain handlerThread afterwards.
    const std::thread::id aravisId = aravis.get_id();
    aravis.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(handlerThread, aravisId);
    EXPECT_TRUE(camera_->isDeviceLost());
    EXPECT_THROW(camera_->startStream(1, [](const StreamBuffer&) {}, [](const std::string&) {}), CameraKitError);
}

}  // namespace
}  // namespace vaxo::platform::camera_kit
