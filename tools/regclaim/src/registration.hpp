#pragma once
// Makes the installed runtime the machine's active OpenXR runtime: the entry names the runtime
// manifest in the `config` folder of the installation that the key store names for "Orvane".
namespace vaxo::regclaim {

enum ExitCode : int {
    kRegistered = 0,
    kNoInstallPath = 1,
    kNoWriteAccess = 2,
    kWriteFailed = 3,
};

// Writes one line to the error stream when it does not register.
int RegisterActiveRuntime();

}  // namespace vaxo::regclaim
