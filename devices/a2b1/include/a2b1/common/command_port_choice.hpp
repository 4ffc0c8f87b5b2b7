#pragma once
// Choosing the command port of one display among the candidate serial ports of the maker's
// USB ids, shared by the MORV-A2 and MORV-B1 devices. A port is taken first when it reports the
// display's serial number; only then does the display's own probe decide, and a port that
// reported the serial number of another listed display is never taken for this one.
#include "a2b1/ga/ga_device.hpp"
#include "a2b1/xr_user_cmd_port.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qxz::ga_dev {

struct ChosenCommandPort {
    std::size_t candidate = 0;  // index into the candidates
    std::int32_t comNumber = 0;
    std::shared_ptr<xrd_usbutil::XrUserCmdPort> port;
};

struct CommandPortChoice {
    std::function<std::shared_ptr<xrd_usbutil::XrUserCmdPort>(std::int32_t comNumber)> open;
    // The display's answer test for the second pass (command 4 for MORV-A2, 2 for MORV-B1).
    std::function<bool(xrd_usbutil::XrUserCmdPort&)> probe;
};

std::optional<ChosenCommandPort> ChooseCommandPort(const std::vector<PortInterfaceEntry>& candidates,
                                                   const std::u16string& serialNumber,
                                                   const std::vector<std::u16string>& otherDisplaySerials,
                                                   const CommandPortChoice& choice);

// The serial numbers of the entries of `list` other than `own`.
std::vector<std::u16string> OtherDisplaySerials(const std::vector<GaDisplayEntry>& list, const GaDisplayEntry* own);

}  // namespace qxz::ga_dev
