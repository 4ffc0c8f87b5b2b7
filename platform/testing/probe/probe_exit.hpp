#pragma once
// Exit codes of platform_probe, shared by the probe and the tests that read them.

namespace vaxo::platform::test {

enum ProbeExit : int {
    kProbeOk = 0,
    kProbeFailed = 1,
    kProbeUsage = 2,
    kProbeOpenedExisting = 3,
    kProbeWrongContents = 4,
    kProbeOwnerDied = 5,
    kProbeTimedOut = 6,
};

}  // namespace vaxo::platform::test
