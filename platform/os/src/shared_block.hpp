#pragma once
// A mapped POSIX shared-memory object, the common ground of shared memory, the named mutex and
// the named event. Its name lasts as long as some process holds the block (name_holders.hpp).
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

namespace vaxo::platform::posix {

class SharedBlock {
public:
    // Opens (or, when `create`, creates) the object `objectName` of exactly `size` bytes and
    // maps it. A new object is zero-filled by the kernel; an existing one is left untouched and
    // refused when its size differs or it belongs to another user; `refusal` then says which.
    static std::optional<SharedBlock> open(const std::string& objectName, std::size_t size, bool create,
                                           std::string* refusal = nullptr);

    SharedBlock(SharedBlock&& other) noexcept;
    SharedBlock& operator=(SharedBlock&&) = delete;
    SharedBlock(const SharedBlock&) = delete;
    ~SharedBlock();

    void* data() const { return data_; }
    std::size_t size() const { return size_; }
    bool created() const { return created_; }

private:
    SharedBlock(void* data, std::size_t size, bool created, int fd, std::string objectName)
        : data_(data), size_(size), created_(created), fd_(fd), objectName_(std::move(objectName)) {}
    void* data_;
    std::size_t size_;
    bool created_;
    int fd_;  // kept open: it carries this holder's lock
    std::string objectName_;
};

}  // namespace vaxo::platform::posix
