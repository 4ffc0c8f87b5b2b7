// A native application on a Deviceless session: begins it (which starts trackd), reads the
// head pose, the eye poses and the projections for a few hundred frames, reads and changes a
// setting through trackd, ends the session and checks that trackd has gone.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <thread>

#include "platform/os/process.hpp"
#include "sample_install.hpp"
#include "session/settings_api.hpp"
#include "session/vaxo_zorq_api.hpp"

namespace {

using namespace vaxo::zorq::viewcore;
using Clock = std::chrono::steady_clock;

// With a 2 ms sleep after each frame, the loop lasts at least 300 x 2 ms = 0.6 s.
constexpr int kFrames = 300;
constexpr auto kFramePeriod = std::chrono::milliseconds(2);
constexpr auto kRunningWait = std::chrono::seconds(20);
constexpr auto kServerExitWait = std::chrono::seconds(15);

// Prints only on a mismatch, so a passing run shows readings and no FAILED lines; callers chain on
// the returned bool.
bool check(const char* what, std::int32_t result, std::int32_t expected = 0) {
    if (result == expected) return true;
    std::printf("FAILED: %s returned %d (expected %d)\n", what, result, expected);
    return false;
}

void printPose(const char* name, const Pose& p) {
    std::printf("  %-9s position (%+.4f, %+.4f, %+.4f) m  orientation (%+.4f, %+.4f, %+.4f, %+.4f)\n", name,
                p.position.x, p.position.y, p.position.z, p.orientation.x, p.orientation.y, p.orientation.z,
                p.orientation.w);
}

std::vector<vaxo::platform::ProcessInfo> processesNow() {
    // A process that ends during the walk can make one walk fail.
    for (int attempt = 0; attempt < 5; ++attempt) {
        try {
            return vaxo::platform::listProcesses();
        } catch (const std::exception&) {
        }
    }
    return {};
}

bool serverRunning(const std::string& productId) {
    for (const auto& process : processesNow()) {
        const auto& args = process.arguments;
        // The product id is matched against the second to last argument. The size test runs first,
        // so the index is at least 3 - 2 = 1 and cannot wrap below zero on a short list.
        if (process.name == "trackd" && args.size() >= 3 && args[args.size() - 2] == productId) return true;
    }
    return false;
}

// Tests the condition before the deadline, so it runs at least once even with a zero limit. The
// deadline is looked at only between calls, so a slow condition can overrun the limit.
bool waitFor(std::chrono::milliseconds limit, auto&& condition) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

struct FrameReadings {
    // Index 0 is the head, 1 and 2 are the eyes, the same numbers vaxo_zorqGetCachedPose takes.
    Pose views[3];
    // Each of the three pose reads overwrites this, so after readFrame it holds the answer for
    // view 2.
    std::uint8_t tracked = 0;
    ProjectionFrustum eyes[2];
};

bool readFrame(XrSession* session, FrameReadings& out) {
    // The poses below come from the cache this call refreshes, so it has to come first in every
    // frame.
    if (!check("vaxo_zorqUpdateTrackingResultCache", vaxo_zorqUpdateTrackingResultCache(session))) return false;
    for (std::int32_t i = 0; i < 3; ++i) {
        if (!check("vaxo_zorqGetCachedPose", vaxo_zorqGetCachedPose(session, i, &out.views[i], &out.tracked))) {
            return false;
        }
    }
    for (std::int32_t eye = 1; eye <= 2; ++eye) {
        // Projections are asked for by view index 1 and 2 but stored from 0, so view 2 lands in
        // eyes[1].
        if (!check("vaxo_zorqGetProjection", vaxo_zorqGetProjection(session, eye, &out.eyes[eye - 1]))) return false;
    }
    return true;
}

// Returns true only when every step passed. The early returns leave the session to main, which
// destroys it whatever the result here.
bool runSession(XrSession* session) {
    if (!check("vaxo_zorqBeginSession", vaxo_zorqBeginSession(session))) return false;
    std::int32_t state = 0;
    // A successful begin does not mean the session runs yet, and the tracking and display calls
    // return kSessionNotRunning until it does, so the state is polled.
    const bool running = waitFor(kRunningWait, [&] {
        vaxo_zorqGetSessionState(session, &state);
        return state == kSessionRunning;
    });
    if (!running) {
        NodeResult error;
        // The error can be read here because this export needs only a handle, not a running
        // session.
        vaxo_zorqGetXrSystemError(session, &error);
        std::printf("FAILED: the session did not run (state %d, system error %d \"%s\")\n", state, error.code,
                    error.message);
        vaxo_zorqEndSession(session);
        return false;
    }
    std::printf("session running\n");

    SessionDisplaySpec displayRecord{};
    if (!check("vaxo_zorqGetDisplaySpec", vaxo_zorqGetDisplaySpec(session, &displayRecord))) return false;
    std::printf("display: %.4f x %.4f m, %d x %d pixels, tilt %.4f rad\n", displayRecord.widthM, displayRecord.heightM, displayRecord.widthPx,
                displayRecord.heightPx, displayRecord.tilt);

    FrameReadings frame;
    const auto start = Clock::now();
    for (int i = 0; i < kFrames; ++i) {
        if (!readFrame(session, frame)) return false;
        std::this_thread::sleep_for(kFramePeriod);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("read %d frames in %.2f s; last frame (tracked %u):\n", kFrames, seconds, frame.tracked);
    printPose("head", frame.views[0]);
    printPose("eye 1", frame.views[1]);
    printPose("eye 2", frame.views[2]);
    for (int eye = 0; eye < 2; ++eye) {
        const ProjectionFrustum& f = frame.eyes[eye];
        std::printf("  eye %d frustum left %+.4f right %+.4f up %+.4f down %+.4f rad\n", eye + 1, f.angleLeft,
                    f.angleRight, f.angleUp, f.angleDown);
    }

    // The stub head pose is a setting of the Deviceless head-pose node in trackd.
    Pose before{};
    if (!check("GetStubHeadPose", GetStubHeadPose(session, &before))) return false;
    printPose("stub pose", before);
    Pose moved;
    // The 0.05 m step is far larger than the tolerances below (0.0001 and 0.001), so a pose that
    // stayed at its old x cannot pass for the new one.
    moved.position = {before.position.x + 0.05f, before.position.y, before.position.z};
    if (!check("SetStubHeadPose", SetStubHeadPose(session, &moved))) return false;
    Pose after{};
    // A zero result from the setter is not taken as proof: the setting is read back until x
    // matches or 5 s have passed.
    const bool changed = waitFor(std::chrono::seconds(5), [&] {
        return GetStubHeadPose(session, &after) == 0 && std::fabs(after.position.x - moved.position.x) < 1e-4f;
    });
    printPose("set to", after);
    if (!changed) {
        std::printf("FAILED: the stub head pose did not change\n");
        return false;
    }
    // Each poll goes through readFrame and so refreshes the cache; polling vaxo_zorqGetCachedPose
    // alone would not ask for new results.
    const bool headMoved = waitFor(std::chrono::seconds(5), [&] {
        return readFrame(session, frame) && std::fabs(frame.views[0].position.x - moved.position.x) < 1e-3f;
    });
    printPose("head now", frame.views[0]);
    if (!headMoved) {
        std::printf("FAILED: the head pose did not follow the setting\n");
        return false;
    }
    return check("vaxo_zorqEndSession", vaxo_zorqEndSession(session));
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    // argv[0] may be relative, so it is made absolute against the current folder; trackd is then
    // looked for beside the sample's own binary.
    const fs::path here = argc > 0 ? fs::absolute(argv[0]).parent_path() : fs::current_path();
    const sample::Installation installation = sample::EnsureInstallation("Orvane", here / "trackd");
    std::printf("install folder: %s%s\n", installation.installPath.c_str(),
                installation.temporaryRoot.empty() ? "" : " (temporary)");

    // Value-initialised, so each field other than the product id is zero.
    DeviceEnumerationRecord device{};
    std::strcpy(device.productId, "Deviceless");
    XrSession* session = nullptr;
    // Client kind 0 lets vaxo_zorqCreateSession choose the kind itself when it finds the
    // game-engine plug-in among the callers.
    bool ok = check("vaxo_zorqCreateSession", vaxo_zorqCreateSession("Orvane", &device, 1, 0, &session));
    if (ok) {
        ok = runSession(session);
        // The call stands left of && so that the session is destroyed even when runSession failed.
        ok = check("vaxo_zorqDestroySession", vaxo_zorqDestroySession(&session)) && ok;
    }
    if (ok) {
        // The server is a separate process and may outlive the destroy call for a moment, hence
        // the wait. It is skipped after an earlier failure, which already decides the exit code.
        ok = waitFor(kServerExitWait, [] { return !serverRunning("Deviceless"); });
        std::printf(ok ? "trackd has gone\n" : "FAILED: trackd is still running\n");
    }
    // Comes after the wait, so on a successful run trackd has gone before the folder with its link
    // and logs is deleted.
    sample::RemoveTemporaryInstallation(installation);
    std::printf("%s\n", ok ? "deviceless sample: OK" : "deviceless sample: FAILED");
    return ok ? 0 : 1;
}
