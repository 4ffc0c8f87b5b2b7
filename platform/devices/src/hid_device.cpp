// HID devices found through the device tree and read with poll() and read().
#include "platform/devices/hid_device.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <filesystem>

#include "platform/devices/device_tree.hpp"

namespace vaxo::platform {
namespace {

std::string lower(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The four hexadecimal digits after `marker` ("VID_") in an instance id, in any case.
bool idAfter(const std::string& instanceId, const char* marker, std::uint16_t& id) {
    // Lowering both texts makes the search ignore case, and it leaves hexadecimal letters as a to
    // f, the only letter range the digit arithmetic below handles.
    const std::string text = lower(instanceId);
    const auto at = text.find(lower(marker));
    // The digits are taken to start four characters after the match, so a marker must be exactly
    // four characters long. An id that ends before four digits have followed is refused here,
    // before any indexing.
    if (at == std::string::npos || at + 4 + 4 > text.size()) return false;
    unsigned value = 0;
    for (std::size_t i = at + 4; i < at + 8; ++i) {
        const char c = text[i];
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        // Each digit shifts the earlier ones up by four bits: "046d" goes 0, 4, 70, 1133, which is
        // 0x046D.
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    id = static_cast<std::uint16_t>(value);
    return true;
}

// Owns the descriptor it is given and closes it on destruction.
class FdHidDevice final : public HidDevice {
public:
    explicit FdHidDevice(int fd) : fd_(fd) {}
    ~FdHidDevice() override { ::close(fd_); }

    // Returns the number of bytes read, 0 when no report came in time or a signal cut the wait
    // short, and -1 on failure. A caller that gets 0 can simply call again.
    int read(std::span<std::uint8_t> report, std::chrono::milliseconds timeout) override {
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
        if (ready < 0) return errno == EINTR ? 0 : -1;
        if (ready == 0) return 0;
        // poll() also returns for an error or a hang-up without being asked; with no input flagged
        // alongside, the device counts as failed.
        if ((p.revents & POLLIN) == 0) return -1;
        const ssize_t n = ::read(fd_, report.data(), report.size());
        // The descriptor is non-blocking, so a report that another reader took between poll() and
        // read() shows up as EAGAIN, which counts as no report.
        if (n < 0) return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
        return static_cast<int>(n);
    }

private:
    int fd_;
};

class FifoReportPipe final : public HidReportPipe {
public:
    FifoReportPipe(std::filesystem::path folder, std::string path, int fd)
        : folder_(std::move(folder)), path_(std::move(path)), fd_(fd) {}
    ~FifoReportPipe() override {
        ::close(fd_);
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor, which would end the process.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    const std::string& devicePath() const override { return path_; }
    bool send(std::span<const std::uint8_t> report) override {
        // A full pipe makes the non-blocking write fail instead of wait, so the result is false
        // unless the whole report was taken.
        return ::write(fd_, report.data(), report.size()) == static_cast<ssize_t>(report.size());
    }

private:
    std::filesystem::path folder_;
    std::string path_;
    int fd_;
};

}  // namespace

// Zero for either id matches any value: vendor 0x1234 with product 0 lists each product of that
// vendor.
std::vector<HidDeviceInfo> enumerateHidDevices(std::uint16_t vendorId, std::uint16_t productId) {
    std::vector<HidDeviceInfo> out;
    for (const auto& i : currentDeviceTree().interfacesOf(DeviceInterfaceClass::Hid)) {
        HidDeviceInfo info{i.interfacePath, 0, 0, i.devicePath};
        // Interfaces whose instance id lacks a readable vendor or product id are left out, even
        // when both filters are zero.
        if (!idAfter(i.instanceId, "VID_", info.vendorId) || !idAfter(i.instanceId, "PID_", info.productId)) continue;
        if ((vendorId != 0 && info.vendorId != vendorId) || (productId != 0 && info.productId != productId)) continue;
        out.push_back(std::move(info));
    }
    return out;
}

std::unique_ptr<HidDevice> HidDevice::openPath(const std::string& interfacePath) {
    const std::string wanted = lower(interfacePath);
    for (const auto& i : currentDeviceTree().interfacesOf(DeviceInterfaceClass::Hid)) {
        // An interface without a device path has nothing to open, so the search moves on to the
        // next one.
        if (lower(i.interfacePath) != wanted || i.devicePath.empty()) continue;
        // Read and write, as hidraw devices are opened; for a pipe this also keeps a writer
        // present, so that a read waits instead of seeing the end of the stream.
        const int fd = ::open(i.devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // The first match with a device path decides the result; a failed open does not try
        // further interfaces.
        if (fd < 0) return nullptr;
        return std::make_unique<FdHidDevice>(fd);
    }
    return nullptr;
}

std::unique_ptr<HidReportPipe> HidReportPipe::create() {
    // The process id keeps folders of concurrent processes apart, and the atomic counter keeps
    // apart those made by threads of one process.
    static std::atomic<int> counter{0};
    const auto folder = std::filesystem::temp_directory_path() /
                        ("orvane-hid-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::error_code error;
    // A folder left by an earlier process with the same id has to go first, because
    // create_directory() returns false for one that already exists.
    std::filesystem::remove_all(folder, error);
    if (!std::filesystem::create_directory(folder, error)) return nullptr;
    const std::string path = (folder / "hidraw").string();
    if (::mkfifo(path.c_str(), 0600) != 0) return nullptr;
    // On Linux, opening a FIFO for both reading and writing succeeds at once with nobody at the
    // other end; a non-blocking open for writing only would fail until a reader came.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<FifoReportPipe>(folder, path, fd);
}

}  // namespace vaxo::platform
