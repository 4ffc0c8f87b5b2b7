// Debian's unchanged hello_xr (OpenGL over Xlib) against the runtime in a Deviceless set-up, on
// a private Xorg server with the dummy video driver: hello_xr's window helper reads the
// XFree86-VidMode mode list unchecked, which Xvfb lacks, and -noreset keeps the server up for
// clients that connect again after the last one left.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "platform/os/process.hpp"
#include "support/xr_environment.hpp"

namespace openxr_test {
namespace {

namespace fs = std::filesystem;
using vaxo::platform::ChildProcess;

constexpr const char* kHelloXr = "/usr/bin/hello_xr";
constexpr const char* kXorg = "/usr/lib/xorg/Xorg";
constexpr const char* kDummyDriver = "/usr/lib/xorg/modules/drivers/dummy_drv.so";

// A virtual screen of the panel's size, so that the runtime's display window fits on it.
constexpr const char* kXorgConfig = R"(Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoEnableDevices" "false"
  Option "DontVTSwitch" "true"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 3840 2160
  EndSubSection
EndSection
)";

std::string ReadFile(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

class PrivateXorg {
public:
    explicit PrivateXorg(const fs::path& folder) {
        const fs::path config = folder / "xorg.conf";
        std::ofstream(config) << kXorgConfig;
        for (int number = 90; number < 160 && !server_; ++number) {
            if (fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
            server_ = ChildProcess::start(kXorg, {":" + std::to_string(number), "-noreset", "-nolisten", "tcp",
                                                  "-config", config.string(), "-logfile",
                                                  (folder / ("xorg-" + std::to_string(number) + ".log")).string()});
            if (server_ && waitUntil(std::chrono::seconds(30), [&] {
                    return fs::exists(socket) || server_->wait(std::chrono::milliseconds(0)).has_value();
                }) && fs::exists(socket) && !server_->wait(std::chrono::milliseconds(0))) {
                display_ = ":" + std::to_string(number);
            } else {
                server_.reset();  // display taken by another server: try the next one
            }
        }
    }
    ~PrivateXorg() {
        if (!server_) return;
        server_->kill(15);
        server_->wait(std::chrono::seconds(10));
    }
    const std::string& display() const { return display_; }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string display_;
};

// hello_xr is not instrumented, while a sanitizer build's runtime library is: the sanitizer
// runtimes are preloaded into hello_xr so that the library loads and is checked in it. stdbuf
// puts its own library ahead of them, and the leaks of an uninstrumented host, its loader and
// its GL driver are not ours to find, so the link order and leak checks are off there.
#if defined(SANITIZER_RUNTIMES)
constexpr const char* kSanitizerPreload = SANITIZER_RUNTIMES;
constexpr const char* kHostSanitizerOptions = "verify_asan_link_order=0:detect_leaks=0";
#else
constexpr const char* kSanitizerPreload = "";
constexpr const char* kHostSanitizerOptions = "";
#endif

struct HelloXrRun {
    std::optional<int> exitStatus;
    std::string log;
    std::string validation;  // what the core validation layer reported
};

// Starts hello_xr with its standard input on a pipe, lets it run until `running` holds on its
// log (or a time-out), then asks it to end the way it offers: a key on its standard input.
HelloXrRun RunHelloXr(const fs::path& folder, const std::string& display, const std::string& layers,
                      const std::function<bool(const std::string&)>& running) {
    // A log of its own per run: an earlier run's log must not look like this one running.
    static int runs = 0;
    const std::string run = std::to_string(++runs);
    const fs::path stop = folder / ("stop-" + run), log = folder / ("hello_xr-" + run + ".log");
    const fs::path validation = folder / ("validation-" + run + ".txt");
    // The key waits for the stop file, for ten minutes at most, so that no shell outlives a
    // test that died; hello_xr's output is line-buffered so that its log shows each state. The
    // validation layer reports as text into a file of its own (it reports nowhere by default).
    const std::string script = "{ i=0; until [ -e \"$1\" ] || [ $i -ge 6000 ]; do sleep 0.1; i=$((i+1)); done; "
                               "echo; } | DISPLAY=\"$2\" XR_ENABLE_API_LAYERS=\"$3\" XR_CORE_VALIDATION_EXPORT_TYPE=text "
                               "XR_CORE_VALIDATION_FILE_NAME=\"$6\" LD_PRELOAD=\"$7\" ASAN_OPTIONS=\"$8\" "
                               "exec stdbuf -oL -eL \"$4\" -g OpenGL -v > \"$5\" 2>&1";
    auto child = ChildProcess::start("/bin/sh", {"-c", script, "sh", stop.string(), display, layers, kHelloXr,
                                                 log.string(), validation.string(), kSanitizerPreload,
                                                 kHostSanitizerOptions});
    if (!child) return {};
    HelloXrRun result;
    waitUntil(std::chrono::seconds(120), [&] {
        result.exitStatus = child->wait(std::chrono::milliseconds(0));
        // A refused call ends hello_xr's run (the key reader keeps the pipe's shell waiting).
        const std::string text = ReadFile(log);
        return result.exitStatus.has_value() || running(text) || text.find("XrResult failure") != std::string::npos;
    });
    std::ofstream(stop) << "\n";
    if (!result.exitStatus) result.exitStatus = child->wait(std::chrono::seconds(60));
    if (!result.exitStatus) {
        child->kill(9);
        child->wait(std::chrono::seconds(10));
    }
    result.log = ReadFile(log);
    result.validation = ReadFile(validation);
    return result;
}

bool ReachedFocusedAndRendered(const std::string& log) {
    return log.find("XR_SESSION_STATE_VISIBLE->XR_SESSION_STATE_FOCUSED") != std::string::npos;
}

TEST(HelloXr, RunsFocusedAndEndsCleanlyWithAndWithoutCoreValidation) {
    if (!fs::exists(kHelloXr) || !fs::exists(kXorg) || !fs::exists(kDummyDriver)) {
        GTEST_SKIP() << "hello_xr, Xorg or its dummy video driver is not installed";
    }
    XrEnvironment environment;
    PrivateXorg xorg(environment.root());
    ASSERT_FALSE(xorg.display().empty()) << "no private Xorg server came up";
    struct Case {
        const char* name;
        const char* layers;
    };
    for (const Case& c : {Case{"plain", ""}, Case{"core validation", "XR_APILAYER_LUNARG_core_validation"}}) {
        SCOPED_TRACE(c.name);
        const HelloXrRun run = RunHelloXr(environment.root(), xorg.display(), c.layers, ReachedFocusedAndRendered);
        ASSERT_TRUE(run.exitStatus.has_value()) << "hello_xr did not end when asked\n" << run.log;
        // hello_xr reads its actions every frame and stops at the first refused call.
        if (run.log.find("XR_ERROR_FUNCTION_UNSUPPORTED") != std::string::npos &&
            run.log.find("Origin: xrSyncActions") != std::string::npos) {
            GTEST_SKIP() << "this build does not offer action states (xrSyncActions)";
        }
        EXPECT_EQ(*run.exitStatus, 0) << run.log;
        EXPECT_TRUE(ReachedFocusedAndRendered(run.log)) << run.log;
        // The first frame it ended brought the session to SYNCHRONIZED; FOCUSED follows later frames.
        EXPECT_NE(run.log.find("XR_SESSION_STATE_READY->XR_SESSION_STATE_SYNCHRONIZED"), std::string::npos);
        // What the sanitizers found in the runtime library inside hello_xr.
        EXPECT_EQ(run.log.find("Sanitizer"), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("runtime error:"), std::string::npos) << run.log;
        for (const std::string& text : {run.log, run.validation}) {
            EXPECT_EQ(text.find("VUID-"), std::string::npos) << text;
            EXPECT_EQ(text.find("VALIDATION LAYER ERROR"), std::string::npos) << text;
            EXPECT_EQ(text.find("[Error"), std::string::npos) << text;
        }
        EXPECT_TRUE(environment.serverGone(std::chrono::seconds(30))) << "trackd still runs after hello_xr ended";
    }
}

}  // namespace
}  // namespace openxr_test
