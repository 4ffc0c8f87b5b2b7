#pragma once
// The udev rules that give the logged-in user access to the displays' USB devices and to what
// the kernel makes of them (HID, serial ports, cameras).
#include <string>

namespace vaxo::hwprep {

// Sorts before the rules that turn the "uaccess" tag into an access right for the seat's user.
inline constexpr const char* kRulesFileName = "70-orvane-displays.rules";

std::string DisplayRulesText();

// Replaces `folder`/kRulesFileName in one step, mode 0644; false (the old file kept) when it cannot.
bool WriteDisplayRules(const std::string& folder);

}  // namespace vaxo::hwprep
