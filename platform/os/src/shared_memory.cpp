/*
 * Offers a named, mapped block as SharedMemory. SharedMemory::open derives the object name, lets
 * SharedBlock do the opening and mapping, and wraps the result in an object that owns the block,
 * so destroying that object unmaps the memory and leaves the block's holders.
 */
#include "platform/os/shared_memory.hpp"

#include <sys/mman.h>

#include "posix_names.hpp"
#include "shared_block.hpp"

namespace vaxo::platform {
namespace {

class PosixSharedMemory final : public SharedMemory {
public:
    PosixSharedMemory(posix::SharedBlock block, std::string name) : block_(std::move(block)), name_(std::move(name)) {}
    void* data() override { return block_.data(); }
    std::size_t size() const override { return block_.size(); }
    bool createdByThisCall() const override { return block_.created(); }
    const std::string& name() const override { return name_; }

private:
    posix::SharedBlock block_;
    std::string name_;
};

}  // namespace

std::unique_ptr<SharedMemory> SharedMemory::open(const std::string& name, std::size_t size, Mode mode) {
    auto block = posix::SharedBlock::open(posix::objectName(posix::ObjectKind::SharedMemory, name), size,
                                          mode == Mode::OpenOrCreate);
    // A zero size and a refused block end here alike; no refusal text is asked for, so the caller
    // gets no reason.
    if (!block) {
        return nullptr;
    }
    return std::make_unique<PosixSharedMemory>(std::move(*block), name);
}

// Takes the name away even while processes hold the block: their mappings stay usable, but a later
// open can no longer find it.
bool SharedMemory::unlink(const std::string& name) {
    return shm_unlink(posix::objectName(posix::ObjectKind::SharedMemory, name).c_str()) == 0;
}

}  // namespace vaxo::platform
