#pragma once
// A private installation for one test process: runtime directory, data folder, key store with
// the install path, and shortened connection waits, all inherited by the programs it starts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "graph_id_claim.hpp"
#include "platform/os/process.hpp"

namespace vaxo::zorq::trackd_test {

inline constexpr char kProductName[] = "OrvaneTest";
inline constexpr char kProductId[] = "Deviceless";
// The connection waits run at this percentage: 5000 ms of client silence become 1000 ms.
inline constexpr char kWaitScalePercent[] = "20";
// A freshly started trackd may need longer than one shortened send budget to open its
// connect channel (sanitizer builds on a busy machine): connects are tried this often.
inline constexpr int kConnectAttempts = 5;
// Long enough for any run of the programs here, even under the sanitizers.
inline constexpr std::chrono::milliseconds kProgramBound{20000};

class TrackdFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::uint8_t graphId() const { return graphId_.id(); }
    std::string graphIdText() const { return std::to_string(graphId_.id()); }
    const std::filesystem::path& root() const { return root_; }

    std::unique_ptr<platform::ChildProcess> startTrackd();
    // One of `clients` client processes that the test runs together.
    std::unique_ptr<platform::ChildProcess> startClient(const std::string& resultName, int holdMs, float poseX,
                                                        int clients);
    std::vector<std::string> resultLines(const std::string& resultName) const;

private:
    std::filesystem::path root_;
    GraphIdClaim graphId_;
};

struct ProgramRun {
    int exitCode = 0;
    std::string output;  // standard output
};
// Runs trackd with `arguments` to its end, collecting its standard output.
ProgramRun runTrackd(const std::vector<std::string>& arguments);

}  // namespace vaxo::zorq::trackd_test
