/*
 * Follows calibration bytes from their source to a parsed record. A block is a 4-byte header,
 * holding a size and a version, followed by the record; it comes either from CalibParams.BIN in
 * the test's config folder or from a simulated camera's non-volatile memory.
 * ReadCameraNonVolatileData picks the source and copies the record part, and CopyCalibrationData
 * then turns those bytes into a CalibrationData. The fixture supplies both sources, and simulated
 * cameras live in a shared registry that has to be emptied around each use.
 */
#include <a1/calibration_data.hpp>
#include <a1_testing/a1_rig.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <limits>

namespace xrd_xr_dev {
namespace {

namespace kit = vaxo::platform::camera_kit;

class CalibrationFile : public ::testing::Test {
protected:
    // The temporary stream is destroyed at the end of the statement, so the bytes are on file
    // before the code under test reads them. Opening truncates, so a shorter second file keeps no
    // tail of the first.
    void writeFile(const std::uint8_t* bytes, std::size_t size) {
        std::filesystem::create_directories(folders.configFolder());
        std::ofstream(folders.configFolder() / "CalibParams.BIN", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    }
    // Clears the registry first so that openDevice(0, 0) can only mean the camera added here. The
    // device list has to be updated before opening. The system variable is local, so the returned
    // camera is used after that variable has gone.
    std::unique_ptr<kit::Camera> cameraWith(const std::array<std::uint8_t, kNonVolatileBlockBytes>& block) {
        kit::removeSimulatedCameras();
        kit::SimulatedCameraConfig config;
        config.nonVolatile = block;
        kit::addSimulatedCamera(config);
        auto system = kit::createSystem();
        system->updateDeviceList();
        return system->openDevice(0, 0);
    }
    ~CalibrationFile() override { kit::removeSimulatedCameras(); }

    testing::ScopedTestFolders folders;
    // The two records differ in serial, which lets a test tell from the parsed result which source
    // was used.
    CalibrationData fileRecord = testing::SampleCalibration("111111");
    CalibrationData cameraRecord = testing::SampleCalibration("222222");
};

TEST_F(CalibrationFile, VersionTwoFileStandsInForEveryCameraAndVersionOneIsIgnored) {
    auto camera = cameraWith(testing::MakeBlock(cameraRecord, 392, 1, 5.0f));
    const auto block = testing::MakeBlock(fileRecord, 392, 2, 24.9f);
    // 396 is the 4 header bytes plus the 392 record bytes, so the file ends exactly where the
    // record does.
    writeFile(block.data(), 396);
    std::uint8_t out[512] = {};
    EXPECT_EQ(ReadCameraNonVolatileData(camera.get(), out, sizeof out), 392u);
    CalibrationData parsed;
    CopyCalibrationData(out, parsed);
    EXPECT_STREQ(parsed.serial, "111111");
    EXPECT_EQ(parsed.lensValue, 24);
    EXPECT_EQ(std::memcmp(parsed.intrinsics, fileRecord.intrinsics, sizeof parsed.intrinsics), 0);
    // Compares 392 - 20 = 372 bytes in one run from panelAngleDeg on. This relies on the fields
    // after it lying in the same order in both structs; moving or adding a field changes what is
    // covered.
    EXPECT_EQ(std::memcmp(&parsed.panelAngleDeg, &fileRecord.panelAngleDeg, 392 - 20), 0);

    // Same record and size as before with just the version lowered to 1, so getting the camera's
    // serial back can be put down to the version alone.
    const auto old = testing::MakeBlock(fileRecord, 392, 1, 24.9f);
    writeFile(old.data(), 396);
    ReadCameraNonVolatileData(camera.get(), out, sizeof out);
    CopyCalibrationData(out, parsed);
    EXPECT_STREQ(parsed.serial, "222222");
}

TEST_F(CalibrationFile, SizeFieldLimitsTheCopyAndNeverReachesBeyondTheBlock) {
    std::uint8_t out[512];
    // The 0xEE fill marks bytes the copy must leave alone. With a size field of 100, out[0] to
    // out[99] come from block bytes 4 to 103, and out[100] is the first that has to keep its mark.
    std::memset(out, 0xEE, sizeof out);
    auto small = testing::MakeBlock(fileRecord, 100, 2, 1.0f);
    writeFile(small.data(), small.size());
    EXPECT_EQ(ReadCameraNonVolatileData(nullptr, out, sizeof out), 100u);
    EXPECT_EQ(std::memcmp(out, small.data() + 4, 100), 0);
    EXPECT_EQ(out[100], 0xEE);

    // The size field claims 65535 bytes, but the count stops at 508, which is 512 less the 4
    // header bytes.
    auto huge = testing::MakeBlock(fileRecord, 0xFFFF, 2, 1.0f);
    writeFile(huge.data(), huge.size());
    EXPECT_EQ(ReadCameraNonVolatileData(nullptr, out, sizeof out), 508u);
}

// Block bytes outlive a call. The 50-byte file overwrites the header and record bytes 0 to 45, its
// header still says 392, and the rest is what the first read left behind. Clearing the block
// between reads would change this result.
TEST_F(CalibrationFile, TruncatedFileKeepsEarlierBlockBytes) {
    const auto full = testing::MakeBlock(fileRecord, 392, 2, 1.0f);
    writeFile(full.data(), full.size());
    std::uint8_t first[512] = {};
    ReadCameraNonVolatileData(nullptr, first, sizeof first);
    auto other = testing::MakeBlock(testing::SampleCalibration("333333"), 392, 2, 1.0f);
    writeFile(other.data(), 50);  // header and 46 record bytes only
    std::uint8_t second[512] = {};
    EXPECT_EQ(ReadCameraNonVolatileData(nullptr, second, sizeof second), 392u);
    EXPECT_EQ(std::memcmp(second, other.data() + 4, 46), 0);
    // The second buffer began as zeros, so bytes 46 to 391 can match the first read only if they
    // were kept from it.
    EXPECT_EQ(std::memcmp(second + 46, first + 46, 392 - 46), 0);
}

// No CalibParams.BIN is written here, so the camera is the sole source. A failed read must return
// 0 and leave the caller's buffer as it was, shown by the 7 in its first byte.
TEST_F(CalibrationFile, UnreadableCameraCopiesNothing) {
    kit::removeSimulatedCameras();
    kit::SimulatedCameraConfig config;
    config.nonVolatileReadable = false;
    kit::addSimulatedCamera(config);
    auto system = kit::createSystem();
    system->updateDeviceList();
    auto camera = system->openDevice(0, 0);
    std::uint8_t out[512] = {7};
    EXPECT_EQ(ReadCameraNonVolatileData(camera.get(), out, sizeof out), 0u);
    EXPECT_EQ(out[0], 7);
}

// Fractions are dropped toward zero, so -7.9 gives -7 and not -8. Values outside the int32 range
// stick to the nearest limit and NaN becomes 0; a bare cast would be undefined behaviour for
// those, so the conversion has to test for them first.
TEST(CalibrationCopy, LensValueIsTruncatedTowardZero) {
    const struct {
        float stored;
        std::int32_t kept;
    } cases[] = {{24.9f, 24},        {-0.5f, 0},          {-7.9f, -7},
                 {1e20f, INT32_MAX},  {0.0f, 0},           {std::numeric_limits<float>::quiet_NaN(), 0},
                 {-3e10f, INT32_MIN}, {std::numeric_limits<float>::infinity(), INT32_MAX},
                 {-std::numeric_limits<float>::infinity(), INT32_MIN}};
    for (const auto& c : cases) {
        auto block = testing::MakeBlock(testing::SampleCalibration("1"), 392, 2, c.stored);
        CalibrationData out;
        // CopyCalibrationData expects the record itself, hence the step over the 4 header bytes.
        CopyCalibrationData(block.data() + 4, out);
        EXPECT_EQ(out.lensValue, c.kept) << c.stored;
    }
}

}  // namespace
}  // namespace xrd_xr_dev
