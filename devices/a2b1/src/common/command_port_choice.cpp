/*
 * Finds the serial port that belongs to one display among several candidates, in two passes. The
 * first pass opens each usable candidate, asks for its serial number and returns at once on an
 * exact match. It also marks the ports that answer with another listed display's serial. The
 * second pass reopens the unmarked ones and takes the first that passes the caller's probe, so a
 * silent port or an unknown serial can still be chosen.
 */
#include "a2b1/common/command_port_choice.hpp"

#include "a2b1/common/pose_log.hpp"

#include <algorithm>

namespace qxz::ga_dev {
namespace {

// The serial number a port reports, when it answers command 10.
std::optional<std::u16string> reportedSerial(xrd_usbutil::XrUserCmdPort& port) {
    xrd_usbutil::Text7 reply{};
    if (port.GetSerialNumber(reply) != xrd_usbutil::kUserCmdSuccess) return std::nullopt;
    // The reply need not contain a terminator; without a NUL, find returns npos and all seven
    // characters are kept.
    const std::string text(reply.data(), reply.size());
    return Utf8ToWide(text.substr(0, text.find('\0')));
}

}  // namespace

std::optional<ChosenCommandPort> ChooseCommandPort(const std::vector<PortInterfaceEntry>& candidates,
                                                   const std::u16string& serialNumber,
                                                   const std::vector<std::u16string>& otherDisplaySerials,
                                                   const CommandPortChoice& choice) {
    std::vector<bool> ofAnotherDisplay(candidates.size(), false);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::int32_t number = ComPortNumber(candidates[i].friendlyName);
        if (number == 0) continue;
        auto port = choice.open(number);
        if (!port->HandleValid()) continue;
        const auto serial = reportedSerial(*port);
        if (!serial) continue;
        if (*serial == serialNumber) return ChosenCommandPort{i, number, std::move(port)};
        ofAnotherDisplay[i] = std::find(otherDisplaySerials.begin(), otherDisplaySerials.end(), *serial) !=
                              otherDisplaySerials.end();
    }
    // Runs only after every candidate failed the serial match, so a probe can never win over an
    // exact match later in the list.
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::int32_t number = ComPortNumber(candidates[i].friendlyName);
        if (number == 0 || ofAnotherDisplay[i]) continue;
        auto port = choice.open(number);
        if (port->HandleValid() && choice.probe(*port)) return ChosenCommandPort{i, number, std::move(port)};
    }
    return std::nullopt;
}

// Leaves out the own entry by address, not by serial, so `own` must point into `list`; a null
// pointer or a copy excludes nothing.
std::vector<std::u16string> OtherDisplaySerials(const std::vector<GaDisplayEntry>& list, const GaDisplayEntry* own) {
    std::vector<std::u16string> serials;
    for (const auto& entry : list) {
        if (&entry != own) serials.push_back(entry.serialNumber);
    }
    return serials;
}

}  // namespace qxz::ga_dev
