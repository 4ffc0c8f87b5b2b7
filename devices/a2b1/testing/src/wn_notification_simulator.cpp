/*
 * Plays the display's notification port through a pseudo-terminal: typed senders build a frame and
 * pass it to sendBytes, which also takes raw bytes as they are. EyePayloadMm prepares the words
 * for sendEyePositions.
 */
#include "a2b1_testing/wn_notification_simulator.hpp"

#include <cmath>
#include <stdexcept>

namespace com::vaxo::zkt::small_dev::testing {

WnNotificationSimulator::WnNotificationSimulator() : pty_(::vaxo::platform::PseudoTerminal::open()) {
    // Later calls use pty_ without a check, so no object may exist without one.
    if (!pty_) throw std::runtime_error("no pseudo-terminal available");
}

void WnNotificationSimulator::sendEyePositions(const PosePayload& words) {
    const auto frame = BuildEyePositionFrame(words);
    sendBytes(frame);
}

void WnNotificationSimulator::sendVolume(std::uint8_t volume) {
    const auto frame = BuildAudioVolumeFrame(volume);
    sendBytes(frame);
}

void WnNotificationSimulator::sendBytes(std::span<const std::uint8_t> bytes) {
    if (!pty_->writeAll(bytes)) throw std::runtime_error("pty write failed");
}

PosePayload EyePayloadMm(float firstX, float firstY, float firstZ, float secondX, float secondY,
                         float secondZ, std::int32_t word6, std::int32_t word7) {
    // Words count sixteenths of a millimetre: 32.5 mm becomes 520. The second position goes out
    // first.
    auto units = [](float mm) { return static_cast<std::int32_t>(std::lround(mm * 16.0f)); };
    return {units(secondX), units(secondY), units(secondZ), units(firstX), units(firstY), units(firstZ),
            word6, word7};
}

}  // namespace com::vaxo::zkt::small_dev::testing
