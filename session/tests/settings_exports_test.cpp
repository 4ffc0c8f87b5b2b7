// The settings exports: each sends its key with its size through the query road, gated
// exports answer -4 on another product before anything else, and the hand-written ones follow
// their rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "middleware/runtime/product_identity.hpp"
#include "session/settings_api.hpp"
#include "support/recording_query_sink.hpp"

namespace session_test {
namespace {

using namespace vaxo::zorq::viewcore;
using settings::Direction;
using settings::Gate;
using settings::kSettingExports;
using settings::SettingExport;

// Any non-null handle: the sink never looks at it.
XrSession* const kSession = reinterpret_cast<XrSession*>(static_cast<std::uintptr_t>(0x1000));

// Any gate other than A2 or B1, Gate::None included, gets MORV-A1, so an ungated row still runs
// under a definite product.
const char* productFor(Gate gate) { return gate == Gate::A2 ? "MORV-A2" : gate == Gate::B1 ? "MORV-B1" : "MORV-A1"; }
// The result differs from productFor for each gated value: A2 gives MORV-B1, while A1 and B1 both
// give MORV-A2.
const char* otherProductThan(Gate gate) { return gate == Gate::A2 ? "MORV-B1" : "MORV-A2"; }

// One call of an export as it would be made by an application, with a value of its type.
struct GeneratedCall {
    std::string_view name;
    std::int32_t (*call)(XrSession*);
};

// The lambdas capture nothing, so they convert to the plain function pointer in GeneratedCall. The
// get form supplies a local output variable, because a null output could be refused before any
// query is sent.
#define GENERATED_GET(name, key, type, gate) {#name, [](XrSession* s) { type v{}; return name(s, &v); }},
#define GENERATED_SET(name, key, type, gate) {#name, [](XrSession* s) { return name(s, type{}); }},
#define GENERATED_COMMAND(name, key, gate) {#name, [](XrSession* s) { return name(s); }},
// The argument needs more than one byte, while the recorded query must still have the size its row
// states.
#define GENERATED_BYTE_COMMAND(name, key, gate) {#name, [](XrSession* s) { return name(s, 0x1234); }},
// Expands to nothing, which keeps the hand-written exports out of the table; they take differing
// arguments and are called by name in the tests further down.
#define GENERATED_SPECIAL(name, key, direction, size, gate, route)
const GeneratedCall kGeneratedCalls[] = {VIEWCORE_SETTING_EXPORTS(GENERATED_GET, GENERATED_SET, GENERATED_COMMAND,
                                                                  GENERATED_BYTE_COMMAND, GENERATED_SPECIAL)};

// Throws on an unknown name, so a generated export without a row fails the test instead of being
// skipped.
const SettingExport& rowOf(std::string_view name) {
    for (const SettingExport& row : kSettingExports) {
        if (row.exportName == name) return row;
    }
    throw std::runtime_error("no row");
}

TEST(SettingsExports, EachGeneratedExportSendsItsKeyAndSizeOnce) {
    RecordingQuerySink sink;
    for (const GeneratedCall& c : kGeneratedCalls) {
        const SettingExport& row = rowOf(c.name);
        SCOPED_TRACE(std::string(c.name));
        // The product has to match the row before the call: a gated export under another product
        // would answer -4 and record no query.
        SetProductId(productFor(row.gate));
        EXPECT_EQ(c.call(kSession), 0);
        // Taking inside the loop empties the sink, so the count of one below belongs to this
        // export alone.
        const auto queries = sink.take();
        ASSERT_EQ(queries.size(), 1u);
        // Commands have no direction of their own here: whatever is not a get is expected on the
        // set route.
        EXPECT_EQ(queries[0].route, row.direction == Direction::Get ? "get" : "set");
        EXPECT_EQ(queries[0].key, row.key);
        EXPECT_EQ(queries[0].size, row.size);
        EXPECT_EQ(queries[0].session, kSession);
    }
}

TEST(SettingsExports, GateComesBeforeTheHandleAndTheHandleBeforeTheQuery) {
    RecordingQuerySink sink;
    for (const GeneratedCall& c : kGeneratedCalls) {
        const SettingExport& row = rowOf(c.name);
        SCOPED_TRACE(std::string(c.name));
        SetProductId(productFor(row.gate));
        // With the right product, a null handle is the first thing to be refused.
        EXPECT_EQ(c.call(nullptr), kSessionNullHandle);
        if (row.gate != Gate::None) {
            SetProductId(otherProductThan(row.gate));
            // Product and handle are both wrong here, so the answer shows which check runs first:
            // -4 means the gate won.
            EXPECT_EQ(c.call(nullptr), -4);
            EXPECT_EQ(c.call(kSession), -4);
        }
    }
    // Covers the whole loop: neither a refused gate nor a null handle may let a query through.
    EXPECT_TRUE(sink.take().empty());
    SetProductId("MORV-B1");
    EXPECT_EQ(GetSystemTiltDegree(nullptr, nullptr), -4);
    SetProductId("MORV-A2");
    // Handle and output are both null, and the handle's code is the one expected. Under MORV-B1
    // the same call stopped at the gate.
    EXPECT_EQ(GetSystemTiltDegree(nullptr, nullptr), kSessionNullHandle);
    EXPECT_EQ(SetAudioVolumeCallback(nullptr, nullptr), -4);
}

TEST(SettingsExports, ValuesTravelAsTheirBytes) {
    RecordingQuerySink sink;
    SetProductId("MORV-A1");
    ASSERT_EQ(SetDisplayBrightness(kSession, 0.5f), 0);
    ASSERT_EQ(SetAutoLoggingEnabled(kSession, true), 0);
    ASSERT_EQ(LoggingStartStopCommand(kSession, 0x1203), 0);  // the low byte only
    ASSERT_EQ(FactoryReset(kSession), 0);
    const auto q = sink.take();
    ASSERT_EQ(q.size(), 4u);
    float half;
    // The recorded value is a plain byte vector, so the float is copied out rather than read
    // through a cast pointer.
    std::memcpy(&half, q[0].value.data(), 4);
    EXPECT_EQ(half, 0.5f);
    EXPECT_EQ(q[1].value, std::vector<std::uint8_t>{1});
    EXPECT_EQ(q[2].value, std::vector<std::uint8_t>{0x03});
    // A command without an argument still sends one byte, and that byte is zero.
    EXPECT_EQ(q[3].value, std::vector<std::uint8_t>{0});

    bool flag = false;
    sink.answerByte = 2;  // any nonzero byte from a node reads as true
    ASSERT_EQ(GetPauseHeadPose(kSession, &flag), 0);
    EXPECT_TRUE(flag);
    sink.result = kSessionNotRunning;
    flag = false;
    // The sink fills the buffer with 2 even when it returns a failure, so the flag can stay false
    // only if the export holds back what a failed get delivered.
    EXPECT_EQ(GetPauseHeadPose(kSession, &flag), kSessionNotRunning);
    EXPECT_FALSE(flag);  // a failed get leaves the output alone
}

TEST(SettingsExports, SoftwareVersionAndLoggingPathFollowTheirLimits) {
    RecordingQuerySink sink;
    sink.answerByte = 'v';
    char buffer[16];
    // Filling with 'x' means that a zero found later was written by the export and was not there
    // by chance.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(GetSoftwareVersion(kSession, buffer, 0), -2);
    ASSERT_EQ(GetSoftwareVersion(kSession, buffer, 8), 0);
    EXPECT_EQ(std::string(buffer), "vvvvvvv");  // seven characters and a zero
    // A size of 1 would leave room for the terminator alone, and it is refused just as 0 and
    // negative sizes are.
    EXPECT_EQ(GetSoftwareVersion(kSession, buffer, 1), -2);
    EXPECT_EQ(GetSoftwareVersion(kSession, buffer, -5), -2);
    // The stated 100 is larger than the real 16 bytes. The test relies on the export stopping at
    // 15 characters and a zero, which just fits; a higher cap in the export would make this call
    // overrun the buffer.
    ASSERT_EQ(GetSoftwareVersion(kSession, buffer, 100), 0);
    EXPECT_EQ(std::strlen(buffer), 15u);
    // Drops the version queries, so that the path query is the only one in the next take.
    sink.take();

    // 247 is the longest path accepted. It travels as 247 * 2 = 494 bytes, so the terminator is
    // not part of the size; one more character, or an empty path, gives -2.
    std::u16string path(247, u'p');
    ASSERT_EQ(SetLoggingFolderPath(kSession, path.c_str()), 0);
    const auto q = sink.take();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].size, 494u);
    path.push_back(u'p');
    EXPECT_EQ(SetLoggingFolderPath(kSession, path.c_str()), -2);
    EXPECT_EQ(SetLoggingFolderPath(kSession, u""), -2);

    char16_t* got = nullptr;
    sink.answerByte = 0x41;
    // The query asks for 496 bytes, which is 248 UTF-16 units, and the sink fills them all. The
    // returned string needs a 249th unit for its zero, and the caller releases it with std::free.
    ASSERT_EQ(GetLoggingFolderPath(kSession, &got), 0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::u16string(got).size(), 248u);  // a node filling all of it still leaves a terminator
    std::free(got);
    EXPECT_EQ(sink.take()[0].size, 496u);
}

TEST(SettingsExports, CameraImageExportsCheckTheirOutputs) {
    RecordingQuerySink sink;
    std::uint64_t size = 0;
    std::uint8_t image[64];
    EXPECT_EQ(GetCameraImageBuffer(nullptr, &size, image), kSessionNullHandle);
    // The size is an input as well as an output: zero capacity is refused like a null size
    // pointer, and neither sends a query.
    EXPECT_EQ(GetCameraImageBuffer(kSession, &size, image), kSessionGetFailed);
    EXPECT_EQ(GetCameraImageBuffer(kSession, nullptr, image), kSessionGetFailed);
    size = sizeof image;
    ASSERT_EQ(GetCameraImageBuffer(kSession, &size, image), 0);
    EXPECT_EQ(size, sizeof image);
    sink.result = kSessionGetFailed;
    // The size is still 64 from the call before, so this one does reach the sink. Its failure must
    // reset the size to 0, so that a caller does not take the old image for a new one.
    EXPECT_EQ(GetCameraImageBuffer(kSession, &size, image), kSessionGetFailed);
    EXPECT_EQ(size, 0u);
    std::int32_t w = 0, h = 0, c = 0;
    // This call and the next return the same code for different reasons. The null height is
    // refused before the query, while the next call fails in the sink; the count of three queries
    // below tells them apart.
    EXPECT_EQ(GetCameraImageSize(kSession, &w, nullptr, &c), kSessionGetFailed);
    ASSERT_EQ(GetCameraImageSize(kSession, &w, &h, &c), kSessionGetFailed);  // the sink still fails
    const auto q = sink.take();
    ASSERT_EQ(q.size(), 3u);
    // q[0] is the image read that succeeded, q[1] the one that failed and q[2] the size query.
    EXPECT_EQ(q[0].key, "zkt-camera-image-data");
    EXPECT_EQ(q[2].key, "zkt-camera-image-info");
    EXPECT_EQ(q[2].size, 12u);
    EXPECT_EQ(q[0].size, 64u);
}

TEST(SettingsExports, CrosstalkSettingsReachNodesAndThenTheCompositor) {
    RecordingQuerySink sink;
    std::int32_t mode = 0;
    ASSERT_EQ(GetCrosstalkCorrectionSettings(kSession, &mode), 0);
    ASSERT_EQ(SetCrosstalkCorrectionSettings(kSession, 3), 0);
    CrosstalkCorrectionSystemSettings system{2, {}};
    ASSERT_EQ(SetCrosstalkCorrectionSystemSettings(kSession, &system), 0);
    ASSERT_EQ(GetCrosstalkCorrectionSystemSettings(kSession, &mode), 0);
    const auto q = sink.take();
    // The application mode goes to the compositor alone. The system mode goes to the nodes first
    // and then to the compositor, for the set as well as for the get, so the last two calls record
    // two queries each.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"get-compositor", "zkt-crosstalk-correction-app-mode"}, {"set-compositor", "zkt-crosstalk-correction-app-mode"},
        {"set", "zkt-crosstalk-correction-mode"},                {"set-compositor", "zkt-crosstalk-correction-mode"},
        {"get", "zkt-crosstalk-correction-mode"},                {"get-compositor", "zkt-crosstalk-correction-mode"}};
    ASSERT_EQ(q.size(), expected.size());
    for (std::size_t i = 0; i < q.size(); ++i) {
        EXPECT_EQ(q[i].route, expected[i].first) << i;
        EXPECT_EQ(q[i].key, expected[i].second) << i;
    }
    // The caller passes a whole struct, yet the node query carries just a four-byte integer.
    EXPECT_EQ(q[2].size, 4u);  // only the mode goes to the nodes
}

TEST(SettingsExports, StubHeadPoseLooksAtTheDisplay) {
    RecordingQuerySink sink;
    Pose ahead;
    ahead.position = {0.0f, 0.167832f, -1.0f};  // the display centre lies straight ahead
    ASSERT_EQ(SetStubHeadPose(kSession, &ahead), 0);
    Pose aside;
    // Only x differs from the first pose, so the height still matches the display centre and the
    // turn is sideways.
    aside.position = {0.3f, 0.167832f, -1.0f};
    ASSERT_EQ(SetStubHeadPose(kSession, &aside), 0);
    const auto q = sink.take();
    ASSERT_EQ(q.size(), 2u);
    Pose sent[2];
    for (int i = 0; i < 2; ++i) {
        // 28 bytes are seven floats, three for the position and four for the orientation; the copy
        // below relies on Pose having that size.
        ASSERT_EQ(q[i].size, 28u);
        std::memcpy(&sent[i], q[i].value.data(), sizeof(Pose));
    }
    EXPECT_NEAR(sent[0].orientation.w, 1.0f, 1e-6f);
    EXPECT_NEAR(sent[0].orientation.x, 0.0f, 1e-6f);
    EXPECT_NEAR(sent[0].orientation.y, 0.0f, 1e-6f);
    EXPECT_EQ(sent[1].position.x, 0.3f);
    // For a turn about y alone this component is the sine of half the angle, so -0.05 asks for a
    // turn of at least about 5.7 degrees. The bound checks the direction without fixing the exact
    // angle.
    EXPECT_LT(sent[1].orientation.y, -0.05f);  // turned towards -x, about +y negative
    const auto& o = sent[1].orientation;
    // The orientation must remain a unit quaternion, or it would not describe a pure rotation.
    EXPECT_NEAR(o.x * o.x + o.y * o.y + o.z * o.z + o.w * o.w, 1.0f, 1e-5f);
}

// Gives each test its own data folder, named with a random number so that parallel runs do not
// share a settings file. The config folder is made in advance but openxr below it is not, so a
// successful set has to create that one itself.
class OpenxrBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / ("session-bridge-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(root_ / "Vaxo" / "Orvane" / "config");
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::filesystem::path file() const { return root_ / "Vaxo" / "Orvane" / "config" / "openxr" / "settings.bin"; }
    std::filesystem::path root_;
};

TEST_F(OpenxrBridgeTest, ValueIsFourRawBytesAndOutOfRangeIsRefused) {
    std::int32_t value = 9;
    // These exports work on a file, so a null session is accepted. A missing file counts as
    // success with value 0, which replaces the 9.
    EXPECT_EQ(GetOpenxrBridgeDisabledAndNumBuffsers(nullptr, &value), 0);
    EXPECT_EQ(value, 0);  // no file yet
    ASSERT_EQ(SetOpenxrBridgeDisabledAndNumBuffsers(nullptr, 2), 0);
    std::ifstream in(file(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The integer 2 is stored with its low byte first and without any header.
    EXPECT_EQ(bytes, (std::vector<char>{2, 0, 0, 0}));
    EXPECT_EQ(SetOpenxrBridgeDisabledAndNumBuffsers(nullptr, 4), -2);
    ASSERT_EQ(GetOpenxrBridgeDisabledAndNumBuffsers(nullptr, &value), 0);
    EXPECT_EQ(value, 2);  // unchanged by the refused set
    // Puts an out-of-range 7 into the file directly, as the export would refuse to write it.
    // Reading must apply the range check too, and must leave the caller's 1 in place.
    std::ofstream(file(), std::ios::binary | std::ios::trunc).write("\x07\0\0\0", 4);
    value = 1;
    EXPECT_EQ(GetOpenxrBridgeDisabledAndNumBuffsers(nullptr, &value), -2);
    EXPECT_EQ(value, 1);
    std::filesystem::remove_all(root_ / "Vaxo");  // the config folder is not made here
    EXPECT_EQ(SetOpenxrBridgeDisabledAndNumBuffsers(nullptr, 1), -18);
}

}  // namespace
}  // namespace session_test
