/*
 * Finds game pads among the evdev devices, keeps each open in a fixed slot and turns their events
 * into pad states. A read of an empty slot may start a scan that fills free slots; a read of an
 * open one first drains the waiting events into the stored state and then copies that state out.
 * Vibration goes the other way, as a force-feedback effect uploaded to the device and then started
 * or stopped. The public calls take the mutex and the private ones rely on it being held. A device
 * that fails while being read is closed, and its slot is free for the next scan.
 */
#include "evdev_game_pads.hpp"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace vaxo::platform::evdev {
namespace {

constexpr std::chrono::seconds kRescanInterval{1};

template <std::size_t Bits>
struct BitSet {
    unsigned char bytes[(Bits + 7) / 8] = {};
    // Bit 304 (BTN_A), for example, is bit 0 of byte 38. A number past the end reads as unset.
    bool Has(unsigned bit) const { return bit < Bits && (bytes[bit / 8] >> (bit % 8)) & 1; }
};

template <std::size_t Bits>
bool ReadBits(int fd, unsigned type, BitSet<Bits>& bits) {
    // The buffer size is part of the request, so the kernel writes no more than the set can hold.
    return ioctl(fd, EVIOCGBIT(type, sizeof(bits.bytes)), bits.bytes) >= 0;
}

// Sorts by number, not by text, so event2 comes before event10. If the directory cannot be opened,
// the list is empty.
std::vector<std::string> EventDevicesInOrder() {
    std::vector<std::pair<int, std::string>> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/input", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("event", 0) != 0) continue;
        try {
            found.emplace_back(std::stoi(name.substr(5)), entry.path().string());
        } catch (const std::exception&) {
            // Not an event device number.
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [number, path] : found) paths.push_back(std::move(path));
    return paths;
}

}  // namespace

EvdevGamePads::~EvdevGamePads() {
    for (int i = 0; i < kGamePadCount; ++i) Close(i);
}

// Resetting the whole slot also forgets the axis ranges, the held buttons and the effect id, none
// of which may carry over to the next device that lands here.
void EvdevGamePads::Close(int index) {
    Pad& pad = pads_[index];
    if (pad.fd >= 0) ::close(pad.fd);
    pad = Pad{};
}

void EvdevGamePads::RescanIfDue() {
    const auto now = std::chrono::steady_clock::now();
    if (lastScan_ && now - *lastScan_ < kRescanInterval) return;
    // Stored before the scan, so a scan that finds nothing also counts against the interval, and
    // polling an empty slot stays cheap.
    lastScan_ = now;
    std::vector<std::string> paths = EventDevicesInOrder();
    for (const std::string& path : paths) {
        // Looked up again for each path, since the previous one may have taken the slot. Pads
        // already open keep their index, and a new one takes the lowest free slot.
        const auto free = std::find_if(std::begin(pads_), std::end(pads_), [](const Pad& p) { return p.fd < 0; });
        if (free == std::end(pads_)) return;
        // Rumble needs write access; a pad that only lets us read still gives its state.
        int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat opened {};
        // Slots do not store their path, so a device that is already open is recognised by its
        // device number. Without this check a rescan would put the same pad into a second slot.
        const bool alreadyOpen = fstat(fd, &opened) == 0 && std::any_of(std::begin(pads_), std::end(pads_), [&](const Pad& p) {
            struct stat other {};
            return p.fd >= 0 && fstat(p.fd, &other) == 0 && other.st_rdev == opened.st_rdev;
        });
        BitSet<KEY_CNT> keys;
        BitSet<ABS_CNT> axes;
        // A device counts as a pad only if it has an A button and absolute X and Y axes, which
        // leaves out ordinary keyboards and mice.
        if (alreadyOpen || !ReadBits(fd, EV_KEY, keys) || !ReadBits(fd, EV_ABS, axes) || !keys.Has(BTN_A) ||
            !axes.Has(ABS_X) || !axes.Has(ABS_Y)) {
            ::close(fd);
            continue;
        }
        Pad& pad = *free;
        pad.fd = fd;
        // Events report only changes, so the present position of each axis is fetched here. The
        // range has to be stored first, because applyEvent scales the value with it.
        for (unsigned code = 0; code < pad.ranges.size(); ++code) {
            input_absinfo info{};
            if (!axes.Has(code) || ioctl(fd, EVIOCGABS(code), &info) < 0) continue;
            pad.ranges[code] = {info.minimum, info.maximum};
            applyEvent(pad.state, EV_ABS, std::uint16_t(code), info.value, pad.ranges);
        }
        // Buttons already held when the pad is opened send no press event, so they are applied as
        // if just pressed.
        BitSet<KEY_CNT> held;
        if (ioctl(fd, EVIOCGKEY(sizeof(held.bytes)), held.bytes) >= 0) {
            for (unsigned code = 0; code < KEY_CNT; ++code) {
                if (held.Has(code)) applyEvent(pad.state, EV_KEY, std::uint16_t(code), 1, pad.ranges);
            }
        }
        BitSet<FF_CNT> effects;
        pad.rumble = ReadBits(fd, EV_FF, effects) && effects.Has(FF_RUMBLE);
    }
}

// Reads until the queue is empty, so the state reflects the newest event. The slot may be closed
// on return, and the caller must check its fd again.
void EvdevGamePads::Drain(int index) {
    Pad& pad = pads_[index];
    input_event events[64];
    for (;;) {
        const ssize_t got = ::read(pad.fd, events, sizeof(events));
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) Close(index);  // unplugged
            return;
        }
        if (got == 0) return;
        const std::size_t count = std::size_t(got) / sizeof(input_event);
        for (std::size_t i = 0; i < count; ++i) {
            applyEvent(pad.state, events[i].type, events[i].code, events[i].value, pad.ranges);
        }
        // A batch that does not fill the buffer has emptied the queue, which saves one more read
        // just to get EAGAIN.
        if (std::size_t(got) < sizeof(events)) return;
    }
}

bool EvdevGamePads::read(int index, GamePadState& state) {
    if (index < 0 || index >= kGamePadCount) return false;
    std::lock_guard lock(mutex_);
    if (pads_[index].fd < 0) RescanIfDue();
    if (pads_[index].fd < 0) return false;
    Drain(index);
    if (pads_[index].fd < 0) return false;
    state = pads_[index].state;
    return true;
}

bool EvdevGamePads::vibrate(int index, const GamePadVibration& vibration) {
    if (index < 0 || index >= kGamePadCount) return false;
    std::lock_guard lock(mutex_);
    Pad& pad = pads_[index];
    // Unlike read(), this does not look for devices: a pad can vibrate only after a read has
    // opened it.
    if (pad.fd < 0) return false;
    if (!pad.rumble) return true;
    ff_effect effect{};
    effect.type = FF_RUMBLE;
    // An id of -1 asks the kernel for a new effect. The id it returns is kept, so later calls
    // change that effect in place and do not use up another of the device's effect slots.
    effect.id = std::int16_t(pad.effectId);
    effect.u.rumble.strong_magnitude = vibration.leftMotorSpeed;
    effect.u.rumble.weak_magnitude = vibration.rightMotorSpeed;
    // Length 0 plays until the next change: the caller decides how long a rumble lasts.
    effect.replay.length = 0;
    if (ioctl(pad.fd, EVIOCSFF, &effect) < 0) return true;
    pad.effectId = effect.id;
    input_event play{};
    play.type = EV_FF;
    play.code = std::uint16_t(pad.effectId);
    // A value of 1 starts the effect and 0 stops it, so two zero speeds switch the motors off.
    play.value = vibration.leftMotorSpeed != 0 || vibration.rightMotorSpeed != 0 ? 1 : 0;
    // A failed write leaves the motors as they were; the pad itself is still there.
    [[maybe_unused]] const ssize_t written = ::write(pad.fd, &play, sizeof(play));
    return true;
}

}  // namespace vaxo::platform::evdev
