#pragma once
// The notification side of a simulated MORV-B1 display: a pty whose far end is the display's
// notification port. Tests push eye-position and volume frames, or any bytes, through it.
#include <a2b1/wn/wn_notification_frame.hpp>

#include <platform/devices/pty.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace com::vaxo::zkt::small_dev::testing {

class WnNotificationSimulator {
public:
    // Throws std::runtime_error when no pty opens.
    WnNotificationSimulator();

    // The terminal path the notification port opens.
    const std::string& devicePath() const { return pty_->peerPath(); }

    void sendEyePositions(const PosePayload& words);
    void sendVolume(std::uint8_t volume);
    void sendBytes(std::span<const std::uint8_t> bytes);

private:
    std::unique_ptr<::vaxo::platform::PseudoTerminal> pty_;
};

// Payload words (1/16 mm) for eyes at display coordinates in millimetres.
PosePayload EyePayloadMm(float firstX, float firstY, float firstZ, float secondX, float secondY,
                         float secondZ, std::int32_t word6 = 0, std::int32_t word7 = 0);

}  // namespace com::vaxo::zkt::small_dev::testing
