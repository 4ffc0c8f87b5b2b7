/*
 * Gives processes a mutex they find by name, kept in a shared memory block that each of them maps.
 * Opening maps the block, then makeReady settles through the block's state word who initialises
 * the mutex and who waits for it. Locking and unlocking then work directly on the mutex in the
 * mapping. Closing a handle leaves the name in place until unlink is called.
 */
#include "platform/named_mutex.hpp"

#include <pthread.h>
#include <sys/mman.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>

#include "platform/clock.hpp"
#include "posix_names.hpp"
#include "shared_block.hpp"

namespace vaxo::platform {
namespace {

// The first process to claim the block initialises the mutex; the others wait until it is
// ready. The block starts zeroed, so 0 means "nobody has claimed it yet".
constexpr std::uint32_t kUnclaimed = 0;
constexpr std::uint32_t kInitialising = 1;
constexpr std::uint32_t kReady = 0x52454459;
// With the pause below, a waiter gives up after about one second (2000 x 500 µs).
constexpr int kReadyAttempts = 2000;
constexpr std::chrono::microseconds kReadyPause{500};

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
    pthread_mutexattr_destroy(&attr);
    return ok;
}

bool makeReady(MutexBlock& block) {
    std::atomic_ref<std::uint32_t> state(block.state);
    std::uint32_t expected = kUnclaimed;
    if (state.compare_exchange_strong(expected, kInitialising, std::memory_order_acq_rel)) {
        if (!initialiseMutex(&block.mutex)) {
            // Back to unclaimed, so that a later open can try the initialisation again.
            state.store(kUnclaimed, std::memory_order_release);
            return false;
        }
        // The release pairs with the waiters' acquire load: whoever sees kReady also sees the
        // finished mutex.
        state.store(kReady, std::memory_order_release);
        return true;
    }
    for (int attempt = 0; attempt < kReadyAttempts; ++attempt) {
        if (state.load(std::memory_order_acquire) == kReady) {
            return true;
        }
        clock().sleepFor(kReadyPause);
    }
    return false;
}

class RobustNamedMutex final : public NamedMutex {
public:
    explicit RobustNamedMutex(posix::SharedBlock block) : block_(std::move(block)) {}

    LockResult lock() override {
        // The mutex is recursive, so the owning thread may lock again and must unlock as many
        // times.
        const int rc = pthread_mutex_lock(mutex());
        if (rc == 0) {
            return LockResult::Acquired;
        }
        if (rc == EOWNERDEAD) {
            // The lock is held at this point. Unlocking without this call would make the mutex
            // unusable for everyone; the separate result warns the caller that the guarded data
            // may be half changed.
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
    if (!block || !makeReady(*static_cast<MutexBlock*>(block->data()))) {
        return nullptr;
    }
    return std::make_unique<RobustNamedMutex>(std::move(*block));
}

bool NamedMutex::unlink(const std::string& name) {
    // Only the name goes. Processes that have the block mapped keep sharing the old mutex, while a
    // later open creates a separate one.
    return shm_unlink(posix::objectName(posix::ObjectKind::Mutex, name).c_str()) == 0;
}

}  // namespace vaxo::platform
