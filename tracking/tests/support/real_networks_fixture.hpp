#pragma once
// The tracker core on the real face-vision library and kernel libraries of this build, found
// through an install folder as the runtime finds them. Header only: the library paths are the
// including test program's.
#include "network_install.hpp"
#include "scripted_face_vision.hpp"
#include "tracker_core_state.hpp"

#include <platform/os/registry.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace tracking_test {

class RealNetworks : public testing::Test {
protected:
    void SetUp() override {
        root_ = UniqueTempPath("real");
        InstallNetworks(std::filesystem::path(root_) / "config", DETNET_LIBRARY_PATH, LMKNET_LIBRARY_DIR,
                        FACE_MODEL_FILE);
        setenv("ORVANE_REGISTRY_FILE", (root_ + ".ini").c_str(), 1);
        ASSERT_TRUE(vaxo::platform::writeRegistryString("SOFTWARE\\Vaxo Corporation\\Orvane", "Path", root_ + "/"));
    }
    void TearDown() override {
        core_.tracker.reset();  // finalises the networks before the install folder goes
        std::filesystem::remove_all(root_);
        std::filesystem::remove(root_ + ".ini");
    }

    // `s` (the caller's camera geometry, the node's defaults otherwise), or the plain tracker's
    // settings on it: the classic engine's trained dictionary, then the first plain landmark network.
    void initialise(morvd::xr::TrackerCoreSettings s, bool plain = false) {
        if (plain) {
            s.objectDetectorVariant = 0;
            s.landmarkModel = 4;
        }
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(core_.InitializeTracker(s));
        const std::string errors = testing::internal::GetCapturedStderr();
        const std::string log = testing::internal::GetCapturedStdout();
        if (plain) {
            EXPECT_EQ(log.find("[ERROR]"), std::string::npos) << log;
            return;
        }
        EXPECT_NE(errors.find("[DEBUG] SOD initialization OK (0)"), std::string::npos) << errors;
        EXPECT_NE(errors.find("[DEBUG] AT-DAN for normal initialization OK (0)"), std::string::npos);
        EXPECT_NE(errors.find("[DEBUG] AT-DAN for mask initialization OK (0)"), std::string::npos);
    }

    std::string root_;
    morvd::xr::TrackerCore core_;
};

}  // namespace tracking_test
