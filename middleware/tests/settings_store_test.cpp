// The numbered settings files: exact bytes on save, damaged files on load, typed reads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "middleware/settings_store/crosstalk_settings.hpp"
#include "middleware/settings_store/settings_file_format.hpp"
#include "middleware/settings_store/settings_value_types.hpp"
#include "middleware/settings_store/zkt_settings_parameters.hpp"

namespace zkt::xr::qxz {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Shifts fix the order as lowest byte first whatever the host: 0x01020304 is stored as 04 03 02
// 01.
void appendU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Stores the bit pattern, not a converted number: 1.0f has the bits 0x3F800000 and becomes 00 00
// 80 3F.
void appendFloat(Bytes& out, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    appendU32(out, bits);
}
// The low half goes first, so the eight bytes form one little-endian 64-bit value.
void appendDouble(Bytes& out, double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    appendU32(out, static_cast<std::uint32_t>(bits));
    appendU32(out, static_cast<std::uint32_t>(bits >> 32));
}
// A file whose header states the payload's real length and the given version.
Bytes fileWith(const Bytes& payload, std::int32_t version = 4) {
    Bytes out;
    // The length counts the payload alone, without the eight header bytes. A test that needs a
    // false length therefore builds its file by hand.
    appendU32(out, static_cast<std::uint32_t>(payload.size()));
    appendU32(out, static_cast<std::uint32_t>(version));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

// Redirects the settings folder to a temporary root through XDG_DATA_HOME. configFile spells out
// where a plain file name lands below it, so tests can read and damage files without going through
// the store under test. A store must be created after SetUp, or it could resolve its path against
// the real data folder.
class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Test processes run in parallel: every fixture gets a folder of its own.
        std::random_device entropy;
        root_ = fs::temp_directory_path() /
                ("settings_store_" + std::to_string(entropy()) + "_" + std::to_string(entropy()));
        fs::create_directories(root_);
        setenv("XDG_DATA_HOME", root_.c_str(), 1);
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path configFile(const std::string& name) const { return root_ / "Vaxo" / "Orvane" / "config" / name; }
    // A file that cannot be opened reads as no bytes, so a missing file shows up as a failed
    // comparison.
    Bytes readFile(const std::string& name) const {
        std::ifstream in(configFile(name), std::ios::binary);
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void writeFile(const std::string& name, const Bytes& bytes) const {
        // Load tests write a file before any Save has run, so the folder may not exist yet.
        fs::create_directories(configFile(name).parent_path());
        // Truncation matters where one test writes the same name repeatedly: a shorter case must
        // not keep the tail of a longer one.
        std::ofstream out(configFile(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    fs::path root_;
};

TEST_F(SettingsStoreTest, SaveWritesHeaderAndEntriesInIdOrder) {
    auto store = CreateZktSettingsParameters("settings_1.bin", 4);
    ASSERT_NE(store, nullptr);
    // Set out of order: the file is in id order whatever the order of the sets.
    ASSERT_EQ(store->Set(SettingsValue(1002, 1.0f)), 0);
    ASSERT_EQ(store->Set(SettingsValue(1001, std::int32_t{1})), 0);
    ASSERT_EQ(store->Save(), 0);

    Bytes expected;
    // Two entries of a 4-byte id and a 4-byte value make 16 payload bytes; the version 4 follows.
    appendU32(expected, 16);
    appendU32(expected, 4);
    appendU32(expected, 1001);
    appendU32(expected, 1);
    appendU32(expected, 1002);
    appendFloat(expected, 1.0f);
    EXPECT_EQ(readFile("settings_1.bin"), expected);
}

TEST_F(SettingsStoreTest, DoubleTakesTwelveBytesAndSurvivesSaveAndLoad) {
    // One third has no exact binary form, so a detour through float would change the value and
    // fail the exact comparison below.
    const double value = 1.0 / 3.0;
    {
        auto store = CreateZktSettingsParameters("", 4);
        ASSERT_NE(store, nullptr);
        store->Set(SettingsValue(13, value));
        ASSERT_EQ(store->Save(), 0);
    }
    Bytes expected;
    // One entry: a 4-byte id and an 8-byte value.
    appendU32(expected, 12);
    appendU32(expected, 4);
    appendU32(expected, 13);
    appendDouble(expected, value);
    EXPECT_EQ(readFile("settings.bin"), expected);  // the empty name is the default file

    // A second store, created after the first is gone, so the value can only come from the file.
    auto store = CreateZktSettingsParameters("settings.bin", 4);
    ASSERT_EQ(store->Load(), 0);
    double read = 0.0;
    store->GetDouble(13, read);
    EXPECT_EQ(read, value);
}

TEST_F(SettingsStoreTest, SaveRefusesWithoutVersionOrEntries) {
    // Version 0 counts as no version. Both refused saves must also leave no file behind, which the
    // last two checks confirm.
    auto unversioned = CreateZktSettingsParameters("a.bin", 0);
    unversioned->Set(SettingsValue(1, std::int32_t{5}));
    EXPECT_EQ(unversioned->Save(), kSettingsNoVersion);
    auto empty = CreateZktSettingsParameters("b.bin", 4);
    EXPECT_EQ(empty->Save(), kSettingsTooShortOrEmptyOrAbsent);
    EXPECT_FALSE(fs::exists(configFile("a.bin")));
    EXPECT_FALSE(fs::exists(configFile("b.bin")));
}

// One file to load, the code expected from Load, and the entries expected afterwards. The list is
// complete: its length is compared with GetCount, so an empty list means that nothing was kept.
struct LoadCase {
    const char* name;
    Bytes file;
    std::int32_t result;
    std::vector<std::pair<std::int32_t, std::int32_t>> intsAfter;  // id, value held after the load
};

// A valid entry, id 1001 with value 7. Placed ahead of the damage, it shows whether entries read
// before the fault are kept.
Bytes goodEntry() {
    Bytes p;
    appendU32(p, 1001);
    appendU32(p, 7);
    return p;
}

std::vector<LoadCase> loadCases() {
    std::vector<LoadCase> cases;
    {
        Bytes padded = goodEntry();
        padded.insert(padded.end(), 8, 0);
        Bytes lying;
        // The real payload is 16 bytes. The wrong length rejects the file before any entry is
        // taken, so even the valid first one is absent.
        appendU32(lying, 20);
        appendU32(lying, 4);
        lying.insert(lying.end(), padded.begin(), padded.end());  // 24 bytes, header says L = 20
        cases.push_back({"length mismatch", lying, kSettingsDamaged, {}});
    }
    // The store is opened with version 4, so 5 is newer than it accepts and the good entry is not
    // taken.
    cases.push_back({"newer version", fileWith(goodEntry(), 5), kSettingsNewerVersion, {}});
    cases.push_back({"shorter than header", Bytes{1, 2, 3}, kSettingsTooShortOrEmptyOrAbsent, {}});
    {
        Bytes p = goodEntry();
        appendU32(p, 999);  // not a known id
        appendU32(p, 1);
        cases.push_back({"unknown id keeps earlier entries", fileWith(p), kSettingsDamaged, {{1001, 7}}});
    }
    {
        Bytes p = goodEntry();
        // The id promises eight value bytes. Reading them would run four bytes past the payload,
        // so the load stops with the damage code and keeps what came before.
        appendU32(p, 13);  // a double id with only 4 value bytes left in the payload
        appendU32(p, 0);
        cases.push_back({"truncated double", fileWith(p), kSettingsDamaged, {{1001, 7}}});
    }
    {
        Bytes p = goodEntry();
        // Fewer than eight bytes remain, so the loop over entries ends normally; this differs from
        // the truncated double, where an entry had already begun.
        appendU32(p, 1002);  // an id without its value: too short to be an entry
        cases.push_back({"short tail ignored", fileWith(p), kSettingsOk, {{1001, 7}}});
    }
    {
        Bytes p;
        // 65536 + 1001 is 66537, whose low 16 bits are 1001 again.
        appendU32(p, 65536 + 1001);
        appendU32(p, 9);
        cases.push_back({"id read by its low 16 bits", fileWith(p), kSettingsOk, {{1001, 9}}});
    }
    {
        Bytes p;
        appendU32(p, 1001);
        appendU32(p, 0xFFFFFFFFu);  // -1, widened with its sign
        cases.push_back({"negative int32", fileWith(p), kSettingsOk, {{1001, -1}}});
    }
    return cases;
}

TEST_F(SettingsStoreTest, LoadAnswersEachDamageWithItsCode) {
    for (const LoadCase& c : loadCases()) {
        SCOPED_TRACE(c.name);
        writeFile("settings_1.bin", c.file);
        // A fresh store for each case, so entries of the case before cannot be counted.
        auto store = CreateZktSettingsParameters("settings_1.bin", 4);
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->Load(), c.result);
        EXPECT_EQ(store->GetCount(), c.intsAfter.size());
        for (const auto& [id, value] : c.intsAfter) {
            // A value no case expects: a read that finds nothing leaves its output alone and would
            // fail here.
            std::int32_t read = 12345;
            store->GetInt(id, read);
            EXPECT_EQ(read, value) << "id " << id;
        }
    }
}

// An absent file is not an error, unlike one too short for its header, and entries already in
// memory stay.
TEST_F(SettingsStoreTest, MissingFileLoadsNothingAndSucceeds) {
    auto store = CreateZktSettingsParameters("settings_3.bin", 4);
    store->Set(SettingsValue(1001, std::int32_t{2}));
    EXPECT_EQ(store->Load(), 0);
    EXPECT_EQ(store->GetCount(), 1u);
}

// The id decides how a stored value is read, and the read then converts to the type asked for.
// Reads return the value through the output argument, which keeps its old content when there is
// nothing to convert, so callers can put their default there first.
TEST_F(SettingsStoreTest, TypedReadsConvertByTheIdsType) {
    auto store = CreateZktSettingsParameters("settings_1.bin", 4);
    store->Set(SettingsValue(2, 2.7f));            // float id
    store->Set(SettingsValue(3, std::int32_t{3}));  // int32 id
    store->Set(SettingsValue(10, -2.7f));           // float id
    store->Set(SettingsValue(11, std::nanf("")));   // float id holding NaN
    store->Set(SettingsValue(16, 3.0e10f));         // beyond int32

    std::int32_t i = 0;
    store->GetInt(2, i);
    EXPECT_EQ(i, 2);
    store->GetInt(10, i);
    EXPECT_EQ(i, -2);  // toward zero
    // Casting NaN or 3.0e10 straight to int32 is undefined in C++, so the store must handle both
    // itself: NaN becomes 0 and a value too large becomes the int32 maximum.
    store->GetInt(11, i);
    EXPECT_EQ(i, 0);
    store->GetInt(16, i);
    EXPECT_EQ(i, std::numeric_limits<std::int32_t>::max());
    float f = 0.0f;
    store->GetFloat(3, f);
    EXPECT_EQ(f, 3.0f);

    std::int32_t untouched = 77;
    store->GetInt(4, untouched);  // absent
    EXPECT_EQ(untouched, 77);
    store->Set(SettingsValue(60, std::int32_t{5}));  // in the map, but no type: nothing converted
    store->GetInt(60, untouched);
    EXPECT_EQ(untouched, 77);
}

// Positions follow id order, not the order of the sets: id 5 is set first yet sits at position 1,
// behind id 0. Setting it again replaces the value without adding an entry.
TEST_F(SettingsStoreTest, PositionalAccessAndFind) {
    auto store = CreateZktSettingsParameters("settings_1.bin", 4);
    store->Set(SettingsValue(5, std::int32_t{50}));
    store->Set(SettingsValue(0, std::int32_t{10}));
    store->Set(SettingsValue(5, std::int32_t{55}));  // replaces

    SettingsValue found;
    EXPECT_EQ(store->Find(0, found), 0);
    EXPECT_EQ(found.asInt(), 10);
    EXPECT_EQ(store->Find(6, found), kSettingsTooShortOrEmptyOrAbsent);
    SettingsValue at;
    EXPECT_EQ(store->GetAt(1, at), 0);
    EXPECT_EQ(at.id, 5);
    EXPECT_EQ(at.asInt(), 55);
    EXPECT_EQ(store->GetAt(2, at), kSettingsIndexOutOfRange);
    EXPECT_EQ(store->At(0).id, 0);
    // At has no code to return, so a bad position gives id 0 with value 0. Id 0 is also a real
    // entry here, holding 10, so only the value tells them apart; GetAt reports the bad position
    // by its code.
    EXPECT_EQ(store->At(9).id, 0);
    EXPECT_EQ(store->At(9).asInt(), 0);
    EXPECT_EQ(store->Clear(), 0);
    EXPECT_EQ(store->GetCount(), 0u);
}

// A plain name lands in the config folder; one with a slash is used as it stands.
TEST_F(SettingsStoreTest, NameWithSlashIsAFullPath) {
    const fs::path full = root_ / "elsewhere.bin";
    auto store = CreateZktSettingsParameters(full.string(), 4);
    store->Set(SettingsValue(1, std::int32_t{1}));
    ASSERT_EQ(store->Save(), 0);
    EXPECT_TRUE(fs::exists(full));
}

// A type local to this file, so the load and save functions must be templates that reach the
// fields by member name. Renaming a member here breaks the build.
struct Crosstalk {
    std::int32_t mode = 1;
    float param0 = 1.0f, param1 = 0.994f, param2 = -1.0f, param3 = 2.0f;
    std::int32_t param4 = 1, param5 = 0, param6 = 0, param7 = 0;
};

TEST_F(SettingsStoreTest, CrosstalkRecordRoundTripsThroughItsFile) {
    Crosstalk defaults;
    LoadCrosstalkSettings(defaults);  // no file: defaults stay
    EXPECT_EQ(defaults.mode, 1);
    EXPECT_EQ(defaults.param1, 0.994f);

    // The nine values differ from one another and from their defaults, so a field that was not
    // loaded, or was crossed with another on one side, shows.
    const Crosstalk saved{3, 0.5f, 0.25f, -0.5f, 4.0f, 6, 7, 8, 9};
    SaveCrosstalkSettings(saved);
    // An 8-byte header and nine entries of 8 bytes, 80 in all; a double among them would make it
    // larger.
    EXPECT_EQ(readFile("settings_3.bin").size(), 8u + 9u * 8u);  // exactly the nine entries

    Crosstalk loaded;
    LoadCrosstalkSettings(loaded);
    EXPECT_EQ(loaded.mode, 3);
    EXPECT_EQ(loaded.param0, 0.5f);
    EXPECT_EQ(loaded.param1, 0.25f);
    EXPECT_EQ(loaded.param2, -0.5f);
    EXPECT_EQ(loaded.param3, 4.0f);
    EXPECT_EQ(loaded.param4, 6);
    EXPECT_EQ(loaded.param5, 7);
    EXPECT_EQ(loaded.param6, 8);
    EXPECT_EQ(loaded.param7, 9);
}

TEST(SettingsValueTypes, TableHoldsTheStatedIdsAndTypes) {
    int ids = 0;
    // Starts at -1 so that a negative id is looked up too. The total catches an id added or lost
    // anywhere in the range, while the single checks below catch a wrong type.
    for (std::int32_t id = -1; id < 4000; ++id) {
        if (settingsValueType(id) != SettingsValueType::Unknown) ++ids;
    }
    EXPECT_EQ(ids, 156);
    EXPECT_EQ(settingsValueType(13), SettingsValueType::Double);
    EXPECT_EQ(settingsValueType(3001), SettingsValueType::Double);
    EXPECT_EQ(settingsValueType(2002), SettingsValueType::Float);
    EXPECT_EQ(settingsValueType(3070), SettingsValueType::Int32);
    EXPECT_EQ(settingsValueType(60), SettingsValueType::Unknown);
    EXPECT_EQ(settingsValueType(1000), SettingsValueType::Unknown);
}

// Every cut of a valid file and random bytes: the reader answers a code and never reads past
// the end (the sanitizer build checks the reads).
TEST(SettingsFileFormat, AnyBytesGiveACodeWithoutOverrun) {
    // Entries of 8, 12 and 8 bytes give a 28-byte payload and a 36-byte file, so cuts also fall
    // inside the double.
    std::vector<SettingsValue> entries = {SettingsValue(1, std::int32_t{1}), SettingsValue(13, 2.0),
                                          SettingsValue(1002, 1.5f)};
    const Bytes valid = serializeSettingsFile(entries);
    for (std::size_t n = 0; n <= valid.size(); ++n) {
        std::vector<std::uint8_t> cut(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(n));
        std::vector<SettingsValue> out;
        const std::int32_t code = parseSettingsFile(std::span(cut.data(), cut.size()), 4, out);
        // Under 8 bytes there is no full header, which gives 5. From 8 on, the stated length of 28
        // disagrees with what is left, which gives 3: a cut at 20 leaves only 12. Only the whole
        // file gives 0.
        EXPECT_EQ(code, n == valid.size() ? 0 : (n < 8 ? 5 : 3)) << n;
    }
    // The fixed seed gives the same byte sequences on every run, so a failure can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 2000; ++round) {
        const std::size_t size = random() % 64;
        // Allocated at exactly the tested size, so a read one byte too far leaves the block and
        // the sanitizer sees it.
        auto data = std::make_unique<std::uint8_t[]>(size);
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(random());
        // Purely random headers would almost always be refused for their length, and the entry
        // loop would hardly run. The size test comes first because size - 8 would wrap around for
        // shorter blocks.
        if (size >= 8 && random() % 2) {
            const std::uint32_t length = static_cast<std::uint32_t>(size - 8);
            std::memcpy(data.get(), &length, 4);  // a consistent header half of the time
            data[4] = 4, data[5] = data[6] = data[7] = 0;
        }
        std::vector<SettingsValue> out;
        const std::int32_t code = parseSettingsFile(std::span(data.get(), size), 4, out);
        EXPECT_TRUE(code == 0 || code == 1 || code == 3 || code == 5);
    }
}

}  // namespace
}  // namespace zkt::xr::qxz
