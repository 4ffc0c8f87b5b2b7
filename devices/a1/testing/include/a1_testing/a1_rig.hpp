#pragma once
// A MORV-A1 display for tests: a private local-application-data folder, a device tree with the
// display's monitor and its control board on a pty, and a simulated camera carrying the
// display's calibration block.
#include "a1_testing/board_simulator.hpp"

#include <a1/calibration_data.hpp>
#include <platform/devices/device_tree.hpp>
#include <platform/simulated/simulated_camera_kit.hpp>

#include <array>
#include <filesystem>
#include <memory>
#include <string>

namespace xrd_xr_dev::testing {

// XDG_DATA_HOME and ORVANE_DEVICE_TREE_FILE point into a folder of this process while it lives.
class ScopedTestFolders {
public:
    ScopedTestFolders();
    ~ScopedTestFolders();
    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path configFolder() const { return root_ / "data" / "Vaxo" / "Orvane" / "config"; }
    void writeTree(const vaxo::platform::DeviceTreeSnapshot& tree) const;

private:
    std::filesystem::path root_;
};

// A calibration record with distinct values in every field; `serial` at the front.
CalibrationData SampleCalibration(const std::string& serial);
// The 512-byte block {size, version, record bytes} as camera and file hold it; the lens value
// stored as the float `lensFloat`.
std::array<std::uint8_t, kNonVolatileBlockBytes> MakeBlock(const CalibrationData& record, std::uint16_t size,
                                                           std::uint16_t version, float lensFloat);

inline constexpr const char* kDisplaySerial = "LYR0001XYZ";
inline constexpr const char* kMonitorInstance = "DISPLAY\\LYR0001\\5&1a&0&UID256_0";
inline constexpr const char* kMonitorPath = "\\\\?\\DISPLAY#LYR0001#5&1a&0&UID256#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}";

vaxo::platform::MonitorNode MorvMonitor(const std::string& serial, const std::string& instance, const std::string& path,
                                        vaxo::platform::MonitorRect rect);
vaxo::platform::MonitorNode OriginMonitor();
// Adds an FTDI dual-channel converter whose " B" channel is "\\.\COM<com>" on `devicePath`.
void AddBoard(vaxo::platform::DeviceTreeSnapshot& tree, int com, std::uint32_t location, const std::string& devicePath);

// The whole display: folders, tree (origin monitor + one MORV monitor + its board) and camera.
class A1Rig {
public:
    explicit A1Rig(BoardSettings board = {}, bool addCamera = true);
    ~A1Rig();

    ScopedTestFolders folders;
    BoardSimulator board;
    CalibrationData calibration;
    vaxo::platform::DeviceTreeSnapshot tree;
    std::shared_ptr<vaxo::platform::camera_kit::SimulatedCamera> camera;
};

}  // namespace xrd_xr_dev::testing
