/*
 * Checks named shared memory blocks: creating, opening, sizing, unlinking and access rights.
 * Blocks are filled with a known byte, and each mapping or a child process is then asked whether
 * it sees that byte throughout. Child processes are started as probes that report through their
 * exit code, and named events hold one of them in place while the parent looks. Names obtained
 * from the fixture are unlinked after each test, because a POSIX shared memory object outlives the
 * processes that used it.
 */
#include "platform/os/shared_memory.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/os/named_event.hpp"
#include "platform_test_support.hpp"

namespace vaxo::platform::test {
namespace {

constexpr std::size_t kBlockSize = 4096 + 17;  // not a page multiple: the exact size must hold

// Stops at the first byte that differs; a size of zero counts as a match.
bool allBytesAre(const void* data, std::size_t size, unsigned char value) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        if (bytes[i] != value) {
            return false;
        }
    }
    return true;
}

class SharedMemoryTest : public ::testing::Test {
protected:
    // Records the name before handing it out, so that TearDown can unlink it. It returns a copy,
    // which stays valid when a later call makes the vector grow.
    std::string name(const std::string& what) {
        names_.push_back(uniqueName(what));
        return names_.back();
    }
    // Runs after a failed ASSERT too. A name that was never created or is already unlinked only
    // makes unlink return false, which is ignored here.
    void TearDown() override {
        for (const auto& n : names_) {
            SharedMemory::unlink(n);
        }
    }

private:
    std::vector<std::string> names_;
};

TEST_F(SharedMemoryTest, WhatOneProcessWritesTheOtherReads) {
    // Child creates and writes, parent reads while the child still holds the block.
    const std::string fromChild = name("from-child");
    const std::string ready = uniqueName("ready");
    const std::string release = uniqueName("release");
    // Both events are opened before the child starts, so the parent already holds them when the
    // child signals.
    const auto readyEvent = NamedEvent::open(ready);
    const auto releaseEvent = NamedEvent::open(release);
    ASSERT_TRUE(readyEvent && releaseEvent);
    const auto writer = startProbe({"shm-write", fromChild, std::to_string(kBlockSize), "171", ready, release});
    ASSERT_TRUE(writer);
    ASSERT_TRUE(readyEvent->wait(kProbeTimeout));
    {
        const auto seen = SharedMemory::open(fromChild, kBlockSize, SharedMemory::Mode::OpenExisting);
        ASSERT_TRUE(seen);
        EXPECT_FALSE(seen->createdByThisCall());
        EXPECT_TRUE(allBytesAre(seen->data(), kBlockSize, 171));
    }
    // The inner scope has closed the parent's mapping by now. The release has to come before the
    // wait, because the child keeps the block until it is told to let go.
    ASSERT_TRUE(releaseEvent->set());
    EXPECT_EQ(writer->wait(kProbeTimeout), kProbeOk);

    // Parent creates and writes, child reads; the last byte proves the whole size is shared.
    const std::string fromParent = name("from-parent");
    const auto block = SharedMemory::open(fromParent, kBlockSize);
    ASSERT_TRUE(block);
    EXPECT_TRUE(block->createdByThisCall());
    EXPECT_TRUE(allBytesAre(block->data(), kBlockSize, 0));
    std::memset(block->data(), 0x5a, kBlockSize);
    EXPECT_EQ(runProbe({"shm-read", fromParent, std::to_string(kBlockSize), std::to_string(0x5a)}), kProbeOk);
    // Only index 4112, the last of 4113 bytes, changes from 0x5a to 1. A reader that mapped or
    // compared less than the full size would still report success.
    static_cast<unsigned char*>(block->data())[kBlockSize - 1] = 1;
    EXPECT_EQ(runProbe({"shm-read", fromParent, std::to_string(kBlockSize), std::to_string(0x5a)}),
              kProbeWrongContents);
}

TEST_F(SharedMemoryTest, ASecondOpenerNeverWipesTheBlock) {
    const std::string n = name("keep");
    const auto first = SharedMemory::open(n, kBlockSize);
    ASSERT_TRUE(first);
    std::memset(first->data(), 0x33, kBlockSize);

    // The child asks to fill the block with zeros but must notice that it already exists and leave
    // it alone; the 0x33 checks below would expose a wipe.
    EXPECT_EQ(runProbe({"shm-write", n, std::to_string(kBlockSize), "0"}), kProbeOpenedExisting);
    const auto second = SharedMemory::open(n, kBlockSize);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->createdByThisCall());
    EXPECT_TRUE(allBytesAre(first->data(), kBlockSize, 0x33));
    EXPECT_TRUE(allBytesAre(second->data(), kBlockSize, 0x33));
    EXPECT_EQ(second->name(), n);
}

TEST_F(SharedMemoryTest, OpeningWithAnotherSizeFailsCleanly) {
    const std::string n = name("sized");
    const auto block = SharedMemory::open(n, kBlockSize);
    ASSERT_TRUE(block);
    std::memset(block->data(), 0x44, kBlockSize);
    struct Case {
        const char* what;
        std::size_t size;
        SharedMemory::Mode mode;
    };
    // One byte more or less than 4113 still fits the same number of 4096-byte pages, so these
    // cases pass only if the exact size is compared, not the page-rounded one.
    const Case cases[] = {
        {"larger, open or create", kBlockSize + 1, SharedMemory::Mode::OpenOrCreate},
        {"larger, open existing", kBlockSize * 4, SharedMemory::Mode::OpenExisting},
        {"smaller, open or create", kBlockSize - 1, SharedMemory::Mode::OpenOrCreate},
        {"smaller, open existing", 16, SharedMemory::Mode::OpenExisting},
        {"zero", 0, SharedMemory::Mode::OpenOrCreate},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(SharedMemory::open(n, c.size, c.mode)) << c.what;
    }
    // The failed opens left the block as it was.
    EXPECT_TRUE(allBytesAre(block->data(), kBlockSize, 0x44));
    const auto again = SharedMemory::open(n, kBlockSize, SharedMemory::Mode::OpenExisting);
    ASSERT_TRUE(again);
    EXPECT_TRUE(allBytesAre(again->data(), kBlockSize, 0x44));
}

TEST_F(SharedMemoryTest, OpenExistingDoesNotCreate) {
    const std::string n = name("absent");
    EXPECT_FALSE(SharedMemory::open(n, kBlockSize, SharedMemory::Mode::OpenExisting));
    // A false result here shows that the failed open left no object behind under that name.
    EXPECT_FALSE(SharedMemory::unlink(n));
    EXPECT_EQ(runProbe({"shm-read", n, std::to_string(kBlockSize), "0"}), kProbeFailed);
}

TEST_F(SharedMemoryTest, UnlinkKeepsMappingsAndFreesTheName) {
    const std::string n = name("unlinked");
    const auto old = SharedMemory::open(n, kBlockSize);
    ASSERT_TRUE(old);
    std::memset(old->data(), 0x77, kBlockSize);
    // Unlinking removes the name only. The old mapping keeps its 0x77 bytes, while the next open
    // under the same name makes a separate block that starts zeroed.
    EXPECT_TRUE(SharedMemory::unlink(n));
    EXPECT_TRUE(allBytesAre(old->data(), kBlockSize, 0x77));
    const auto fresh = SharedMemory::open(n, kBlockSize);
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->createdByThisCall());
    EXPECT_TRUE(allBytesAre(fresh->data(), kBlockSize, 0));
}

// Names are any text; names that differ only in characters a file name cannot hold stay apart.
TEST_F(SharedMemoryTest, AnyNameIsItsOwnBlock) {
    const std::string base = name("names");
    // The names are picked to collide under simple encodings: "a/b" meets "a_b" if slashes become
    // underscores, and meets "a%2Fb" if '%' itself is not escaped. The two long ones exceed the
    // 255-byte limit for a file name on Linux and differ only in their last character, so cutting
    // them short would merge them.
    const std::vector<std::string> names = {
        base + "-a/b", base + "-a%2Fb", base + "-a_b", base + "-Local\\a", base + "-a b", base + "-\xc3\xa9",
        base + std::string(300, 'x'), base + std::string(300, 'x') + "y",
    };
    std::vector<std::unique_ptr<SharedMemory>> blocks;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto block = SharedMemory::open(names[i], 64);
        ASSERT_TRUE(block) << names[i];
        EXPECT_TRUE(block->createdByThisCall()) << names[i];
        // The fill value is the index plus one, so no block holds 0, which is what a newly created
        // block contains.
        std::memset(block->data(), static_cast<int>(i + 1), 64);
        blocks.push_back(std::move(block));
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto block = SharedMemory::open(names[i], 64, SharedMemory::Mode::OpenExisting);
        ASSERT_TRUE(block) << names[i];
        EXPECT_TRUE(allBytesAre(block->data(), 64, static_cast<unsigned char>(i + 1))) << names[i];
        EXPECT_TRUE(SharedMemory::unlink(names[i])) << names[i];
    }
}

// The object is readable by its user only, and one of the right name that another user
// planted is not trusted.
TEST_F(SharedMemoryTest, ABlockIsPrivateToItsUser) {
    const std::string n = name("private");
    const auto block = SharedMemory::open(n, kBlockSize);
    ASSERT_TRUE(block);
    std::filesystem::path object;
    // Linux shows POSIX shared memory objects as files in /dev/shm. The stored name need not equal
    // the given one, so the search looks for a file name that contains it.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        if (entry.path().filename().string().find(n) != std::string::npos) {
            object = entry.path();
        }
    }
    ASSERT_FALSE(object.empty());
    struct stat st {};
    ASSERT_EQ(stat(object.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the object away";
    }
    // Root passes ordinary permission checks, so once the owner has changed, a refusal has to come
    // from a comparison of the owner.
    ASSERT_EQ(chown(object.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(SharedMemory::open(n, kBlockSize));
    EXPECT_FALSE(SharedMemory::open(n, kBlockSize, SharedMemory::Mode::OpenExisting));
}

}  // namespace
}  // namespace vaxo::platform::test
