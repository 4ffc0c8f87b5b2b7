/*
 * Offers a mutex that processes share by name, kept in a shared block. Opening gets the block,
 * lets the first opener set up the mutex through readyOnce while the others wait, and then moves
 * the block into the object that locks and unlocks. That object owns the block for as long as it
 * lives.
 */
#include "platform/os/named_mutex.hpp"

#include <pthread.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstdint>

#include "posix_names.hpp"
#include "ready_once.hpp"
#include "shared_block.hpp"

namespace vaxo::platform {
namespace {

// Every process that opens the name must agree on this layout. readyOnce works on the state word,
// which has to read 0 in a fresh block.
struct MutexBlock {
    std::uint32_t state;
    pthread_mutex_t mutex;
};

bool initialiseMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) {
        return false;
    }
    // Recursive like the Windows mutex it stands in for; robust so a dead owner frees it.
    const bool ok = pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED) == 0 &&
                    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST) == 0 &&
                    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                    pthread_mutex_init(mutex, &attr) == 0;
    // The attributes matter only during pthread_mutex_init; destroying them leaves the mutex
    // untouched.
    pthread_mutexattr_destroy(&attr);
    return ok;
}

class RobustNamedMutex final : public NamedMutex {
public:
    explicit RobustNamedMutex(posix::SharedBlock block) : block_(std::move(block)) {}

    LockResult lock() override {
        const int rc = pthread_mutex_lock(mutex());
        if (rc == 0) {
            return LockResult::Acquired;
        }
        // The lock is held in this case too. Without the consistent call, the next unlock would
        // make the mutex unusable for good. The caller is told apart because the data it guards
        // may be half changed.
        if (rc == EOWNERDEAD) {
            pthread_mutex_consistent(mutex());
            return LockResult::AcquiredOwnerDied;
        }
        return LockResult::Failed;
    }

    void unlock() override { pthread_mutex_unlock(mutex()); }

private:
    pthread_mutex_t* mutex() { return &static_cast<MutexBlock*>(block_.data())->mutex; }
    posix::SharedBlock block_;
};

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::open(const std::string& name) {
    auto block = posix::SharedBlock::open(posix::objectName(posix::ObjectKind::Mutex, name), sizeof(MutexBlock), true);
    auto* mutexBlock = block ? static_cast<MutexBlock*>(block->data()) : nullptr;
    if (!mutexBlock || !posix::readyOnce(mutexBlock->state, [&] { return initialiseMutex(&mutexBlock->mutex); })) {
        return nullptr;
    }
    return std::make_unique<RobustNamedMutex>(std::move(*block));
}

// Removes only the name: whoever has the object mapped keeps it, while a later open creates a new
// one.
bool NamedMutex::unlink(const std::string& name) {
    return shm_unlink(posix::objectName(posix::ObjectKind::Mutex, name).c_str()) == 0;
}

}  // namespace vaxo::platform
