/*
 * Creates or opens a named shared memory object of an exact size and maps it for reading and
 * writing. openFd settles whether this process made the object; one that existed before must pass
 * the owner and size checks before it is mapped. The resulting SharedBlock owns the mapping but
 * not the name, which outlives it.
 */
#include "shared_block.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/clock.hpp"

namespace vaxo::platform::posix {
namespace {

// Between another process's O_EXCL create and its ftruncate the object is briefly empty.
constexpr int kSizeSettleAttempts = 200;
// 200 pauses of 500 µs give the creator about 100 ms to set the size.
constexpr std::chrono::microseconds kSizeSettlePause{500};
// The object may vanish between a failed exclusive create and the plain open.
constexpr int kOpenAttempts = 8;

struct OpenedFd {
    int fd = -1;
    bool created = false;
};

OpenedFd openFd(const std::string& name, std::size_t size, bool create) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (create) {
            const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                // A new object has no bytes; growing it fills it with zeros, which the named mutex
                // relies on for its unclaimed state.
                if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
                    close(fd);
                    shm_unlink(name.c_str());
                    return {};
                }
                return {fd, true};
            }
            if (errno != EEXIST) {
                return {};
            }
        }
        const int fd = shm_open(name.c_str(), O_RDWR | O_CLOEXEC, 0);
        if (fd >= 0) {
            return {fd, false};
        }
        // When creating, ENOENT means the object was removed after the exclusive create found it,
        // so the next round tries to create it again. Without create a missing object is simply a
        // failure.
        if (!create || errno != ENOENT) {
            return {};
        }
    }
    return {};
}

// Empty when the object may be used, else why not.
std::string existingObjectRefusal(int fd, std::size_t size) {
    for (int attempt = 0; attempt < kSizeSettleAttempts; ++attempt) {
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            return "cannot be examined";
        }
        if (st.st_uid != geteuid()) {
            return "belongs to user " + std::to_string(st.st_uid) + ", not to this process's user " +
                   std::to_string(geteuid());
        }
        // The size must match exactly, since both sides lay the same structure over the bytes.
        // Zero means the creator has not sized it yet.
        if (st.st_size != 0) {
            return static_cast<std::size_t>(st.st_size) == size
                       ? std::string()
                       : "has " + std::to_string(st.st_size) + " bytes, not " + std::to_string(size);
        }
        clock().sleepFor(kSizeSettlePause);
    }
    return "stayed empty";
}

}  // namespace

std::optional<SharedBlock> SharedBlock::open(const std::string& objectName, std::size_t size, bool create,
                                             std::string* refusal) {
    // mmap refuses a zero length, and a size of zero is also how an unfinished object looks.
    if (size == 0) {
        return std::nullopt;
    }
    const OpenedFd opened = openFd(objectName, size, create);
    if (opened.fd < 0) {
        return std::nullopt;
    }
    if (!opened.created) {
        const std::string why = existingObjectRefusal(opened.fd, size);
        if (!why.empty()) {
            // Filled in only when an existing object is turned down; the other failures leave the
            // caller's string untouched.
            if (refusal != nullptr) {
                *refusal = objectName + " " + why;
            }
            close(opened.fd);
            return std::nullopt;
        }
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, opened.fd, 0);
    // The mapping stays valid without the descriptor.
    close(opened.fd);
    if (data == MAP_FAILED) {
        // Only the creator removes the name; an object opened here belongs to someone else.
        if (opened.created) {
            shm_unlink(objectName.c_str());
        }
        return std::nullopt;
    }
    return SharedBlock(data, size, opened.created);
}

SharedBlock::SharedBlock(SharedBlock&& other) noexcept
    : data_(other.data_), size_(other.size_), created_(other.created_) {
    // Leaves the source empty so that its destructor does not unmap the memory the new object now
    // owns.
    other.data_ = nullptr;
}

SharedBlock::~SharedBlock() {
    if (data_ != nullptr) {
        munmap(data_, size_);
    }
}

}  // namespace vaxo::platform::posix
