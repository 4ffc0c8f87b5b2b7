#pragma once
// Helpers shared by the platform tests: unique names, temporary folders and environment, and
// the second process (platform_probe).
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/process.hpp"
#include "probe/probe_exit.hpp"

namespace vaxo::platform::test {

// Long enough for any probe on a loaded machine; only a hung test ever reaches it.
inline constexpr std::chrono::milliseconds kProbeTimeout{10'000};

// "platform-test-<pid>-<n>-<what>": distinct across parallel test processes and calls.
std::string uniqueName(const std::string& what);

std::unique_ptr<ChildProcess> startProbe(const std::vector<std::string>& args);
// Runs the probe to its end; nullopt when it did not end in time (it is killed then).
std::optional<int> runProbe(const std::vector<std::string>& args);

// Runs `body` in a forked copy of this process and tells whether it returned true there; what
// the body changes (limits, user, umask) stays in the copy. Call it before the test starts threads.
bool holdsInChild(const std::function<bool()>& body);
// The same as user and group `nobody`, standing for a second local user (the tests run as root).
inline constexpr unsigned kOtherUserId = 65534;
bool holdsAsOtherUser(const std::function<bool()>& body);

// Polls `done` until it holds or the guard time passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds guard = kProbeTimeout);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets (or, with nullopt, clears) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace vaxo::platform::test
