#include "shared_block.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "name_holders.hpp"
#include "platform/os/clock.hpp"

namespace vaxo::platform::posix {
namespace {

// Between another process's O_EXCL create and its ftruncate the object is briefly empty.
constexpr int kSizeSettleAttempts = 200;
constexpr std::chrono::microseconds kSizeSettlePause{500};
// The object may vanish between a failed exclusive create and the plain open, or lose its
// name to its last holder while this process joins it; each round of such a race starts over.
constexpr int kOpenAttempts = 64;

struct OpenedFd {
    int fd = -1;
    bool created = false;
    bool vanished = false;  // the name went away between two steps: worth another round
};

OpenedFd openFd(const std::string& name, bool create) {
    if (create) {
        const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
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
    return {.vanished = create && errno == ENOENT};
}

// Checked before this process takes any lock on the object: a block planted by another user
// is neither trusted nor given a say in when this user's name goes away.
std::string foreignOwnerRefusal(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return "cannot be examined";
    }
    if (st.st_uid != geteuid()) {
        return "belongs to user " + std::to_string(st.st_uid) + ", not to this process's user " +
               std::to_string(geteuid());
    }
    return {};
}

// Empty when the object has `size` bytes, else why not.
std::string sizeRefusal(int fd, std::size_t size) {
    for (int attempt = 0; attempt < kSizeSettleAttempts; ++attempt) {
        struct stat st {};
        if (fstat(fd, &st) != 0) {
            return "cannot be examined";
        }
        if (st.st_size != 0) {
            return static_cast<std::size_t>(st.st_size) == size
                       ? std::string()
                       : "has " + std::to_string(st.st_size) + " bytes, not " + std::to_string(size);
        }
        clock().sleepFor(kSizeSettlePause);
    }
    return "stayed empty";
}

void refuse(const std::string& objectName, const std::string& why, std::string* refusal) {
    if (refusal != nullptr) {
        *refusal = objectName + " " + why;
    }
}

}  // namespace

std::optional<SharedBlock> SharedBlock::open(const std::string& objectName, std::size_t size, bool create,
                                             std::string* refusal) {
    if (size == 0) {
        return std::nullopt;
    }
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        const OpenedFd opened = openFd(objectName, create);
        if (opened.vanished) {
            continue;
        }
        if (opened.fd < 0) {
            return std::nullopt;
        }
        if (!opened.created) {
            if (const std::string why = foreignOwnerRefusal(opened.fd); !why.empty()) {
                refuse(objectName, why, refusal);
                close(opened.fd);
                return std::nullopt;
            }
        }
        if (!joinHolders(opened.fd, objectName)) {
            close(opened.fd);
            continue;
        }
        if (opened.created) {
            if (ftruncate(opened.fd, static_cast<off_t>(size)) != 0) {
                leaveHolders(opened.fd, objectName);
                return std::nullopt;
            }
        } else if (const std::string why = sizeRefusal(opened.fd, size); !why.empty()) {
            refuse(objectName, why, refusal);
            leaveHolders(opened.fd, objectName);
            return std::nullopt;
        }
        void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, opened.fd, 0);
        if (data == MAP_FAILED) {
            leaveHolders(opened.fd, objectName);
            return std::nullopt;
        }
        return SharedBlock(data, size, opened.created, opened.fd, objectName);
    }
    return std::nullopt;
}

SharedBlock::SharedBlock(SharedBlock&& other) noexcept
    : data_(other.data_),
      size_(other.size_),
      created_(other.created_),
      fd_(other.fd_),
      objectName_(std::move(other.objectName_)) {
    other.data_ = nullptr;
    other.fd_ = -1;
}

SharedBlock::~SharedBlock() {
    if (data_ != nullptr) {
        munmap(data_, size_);
    }
    if (fd_ >= 0) {
        leaveHolders(fd_, objectName_);
    }
}

}  // namespace vaxo::platform::posix
