/*
 * Builds what an A1 display needs in a test without hardware: a private folder, a device tree
 * file, a board on a pty and a simulated camera. ScopedTestFolders sets the environment variables,
 * so it has to exist before the tested code looks for its data or device tree. Matching values tie
 * the pieces together: the monitor serial starts with the board's id, and the board's serial bytes
 * give the number in the camera's calibration record.
 */
#include "a1_testing/a1_rig.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>


namespace xrd_xr_dev::testing {
namespace {

// The process id from /proc/self separates test programs running side by side, and the counter
// separates folders within one process: the first name ends in -0, the next in -1.
std::filesystem::path uniqueRoot() {
    static std::atomic<int> counter{0};
    return std::filesystem::temp_directory_path() /
           ("orvane-a1-" + std::filesystem::read_symlink("/proc/self").string() + "-" + std::to_string(counter++));
}

}  // namespace

ScopedTestFolders::ScopedTestFolders() : root_(uniqueRoot()) {
    std::filesystem::create_directories(root_ / "data");
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("ORVANE_DEVICE_TREE_FILE", (root_ / "tree.json").c_str(), 1);
    // Gives readers an empty tree to load until a test writes its own.
    writeTree({});
}

ScopedTestFolders::~ScopedTestFolders() {
    ::unsetenv("ORVANE_DEVICE_TREE_FILE");
    // With an error code remove_all reports failure without throwing, which a destructor must not
    // do.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

void ScopedTestFolders::writeTree(const vaxo::platform::DeviceTreeSnapshot& tree) const {
    vaxo::platform::writeDeviceTreeFile((root_ / "tree.json").string(), tree);
}

CalibrationData SampleCalibration(const std::string& serial) {
    CalibrationData c{};
    // Copies at most one character less than the field holds; the zeroed record supplies the
    // terminator even when a long serial is cut.
    std::strncpy(c.serial, serial.c_str(), sizeof c.serial - 1);
    c.panelAngleDeg = 30.0f;
    c.lensFloat0 = 29.88f;
    c.lensFloat1 = 89.64f;
    c.panelHeightMm = 193.6224f;
    c.panelWidthMm = 344.2176f;
    for (int i = 0; i < 5; ++i) c.lensDoubles[i] = 100.0 + i;
    for (int i = 0; i < 17; ++i) c.intrinsics[i] = 0.5 * i;
    for (int i = 0; i < 16; ++i) c.trackToCamera[i] = (i % 5 == 0) ? 1.0f : 0.0f;  // identity
    // Different values make a swapped order visible to a test.
    c.xgl[0] = 1.0f;
    c.xgl[1] = 2.0f;
    c.xgl[2] = 3.0f;
    for (std::uint32_t i = 0; i < 22; ++i) c.displayCalibration[i] = i;
    return c;
}

std::array<std::uint8_t, kNonVolatileBlockBytes> MakeBlock(const CalibrationData& record, std::uint16_t size,
                                                           std::uint16_t version, float lensFloat) {
    std::array<std::uint8_t, kNonVolatileBlockBytes> block{};
    // Low byte first: a size of 300 is stored as 0x2C, 0x01. It does not limit the record copy
    // below, so a test can state a size that does not fit the record.
    block[0] = static_cast<std::uint8_t>(size);
    block[1] = static_cast<std::uint8_t>(size >> 8);
    block[2] = static_cast<std::uint8_t>(version);
    block[3] = static_cast<std::uint8_t>(version >> 8);
    std::memcpy(block.data() + kBlockHeaderBytes, &record, sizeof record);
    // Has to follow the record copy, because it overwrites four of the record's bytes, from offset
    // 16.
    std::memcpy(block.data() + kBlockHeaderBytes + 16, &lensFloat, sizeof lensFloat);
    return block;
}

vaxo::platform::MonitorNode MorvMonitor(const std::string& serial, const std::string& instance, const std::string& path,
                                        vaxo::platform::MonitorRect rect) {
    vaxo::platform::MonitorNode m;
    m.instanceName = instance;
    m.friendlyName = "Lyr Display";
    m.serialNumber = serial;
    m.productCode = "A1";
    m.devicePath = path;
    m.rect = rect;
    return m;
}

vaxo::platform::MonitorNode OriginMonitor() {
    vaxo::platform::MonitorNode m;
    m.instanceName = "DISPLAY\\DEL4100\\5&1a&0&UID100_0";
    m.friendlyName = "DELL U2720Q";
    m.devicePath = "\\\\?\\DISPLAY#DEL4100#5&1a&0&UID100#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";
    m.rect = {0, 0, 1920, 1080};
    return m;
}

void AddBoard(vaxo::platform::DeviceTreeSnapshot& tree, int com, std::uint32_t location, const std::string& devicePath) {
    // The location is written in decimal, so 0x21 gives FT33B. Node and interface share this id,
    // which links the COM name to the device path.
    const std::string id = "FTDIBUS\\VID_0403+PID_6010+FT" + std::to_string(location) + "B\\0000";
    tree.nodes.push_back({id, "", "Dual RS232-HS B", "USB Serial Port (COM" + std::to_string(com) + ")",
                          static_cast<std::int32_t>(location)});
    vaxo::platform::DeviceInterface port;
    port.interfaceClass = vaxo::platform::DeviceInterfaceClass::SerialPort;
    port.instanceId = id;
    port.windowsName = "\\\\.\\COM" + std::to_string(com);
    port.devicePath = devicePath;
    tree.interfaces.push_back(port);
}

A1Rig::A1Rig(BoardSettings settings, bool addCamera)
    : board(std::move(settings)), calibration(SampleCalibration("197121")) {
    tree.monitors = {OriginMonitor(), MorvMonitor(kDisplaySerial, kMonitorInstance, kMonitorPath, {1920, 0, 5760, 2160})};
    AddBoard(tree, 7, 0x21, board.devicePath());
    folders.writeTree(tree);
    // Simulated cameras are registered outside the rig, so any left from an earlier test are
    // removed before this one is added.
    vaxo::platform::camera_kit::removeSimulatedCameras();
    vaxo::platform::camera_kit::setSimulatedKitAvailable(true);
    if (addCamera) {
        vaxo::platform::camera_kit::SimulatedCameraConfig config;
        config.nonVolatile = MakeBlock(calibration, sizeof(CalibrationData), 1, 24.9f);
        camera = vaxo::platform::camera_kit::addSimulatedCamera(config);
    }
}

A1Rig::~A1Rig() { vaxo::platform::camera_kit::removeSimulatedCameras(); }

}  // namespace xrd_xr_dev::testing
