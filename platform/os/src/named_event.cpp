#include "platform/os/named_event.hpp"

#include <semaphore.h>
#include <sys/mman.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

#include "platform/os/debug_output.hpp"
#include "posix_names.hpp"
#include "ready_once.hpp"
#include "shared_block.hpp"

namespace vaxo::platform {
namespace {

constexpr long kNsPerSecond = 1'000'000'000;

timespec deadlineAfter(std::chrono::milliseconds timeout) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    const long long ms = timeout.count() < 0 ? 0 : timeout.count();
    ts.tv_sec += static_cast<time_t>(ms / 1000);
    ts.tv_nsec += static_cast<long>(ms % 1000) * 1'000'000;
    if (ts.tv_nsec >= kNsPerSecond) {
        ts.tv_sec += 1;
        ts.tv_nsec -= kNsPerSecond;
    }
    return ts;
}

// A process-shared semaphore in an owner-checked shared block: a named semaphore of its own
// could be made beforehand, open to all, by another user, whose posts would then wake us.
struct EventBlock {
    std::uint32_t state;
    sem_t semaphore;
};

// The semaphore's count stands for "set"; a wake drains it so the event resets itself.
class SemaphoreEvent final : public NamedEvent {
public:
    explicit SemaphoreEvent(posix::SharedBlock block)
        : block_(std::move(block)), sem_(&static_cast<EventBlock*>(block_.data())->semaphore) {}

    bool set() override {
        // Posting only while clear keeps the count from growing when nobody waits; a race
        // between two setters leaves at most a few extra posts, which the next wake drains.
        int value = 0;
        if (sem_getvalue(sem_, &value) == 0 && value > 0) {
            return true;
        }
        return sem_post(sem_) == 0;
    }

    bool wait(std::chrono::milliseconds timeout) override {
        const timespec deadline = deadlineAfter(timeout);
        int rc;
        do {
            rc = sem_clockwait(sem_, CLOCK_MONOTONIC, &deadline);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            return false;
        }
        while (sem_trywait(sem_) == 0) {
        }
        return true;
    }

private:
    posix::SharedBlock block_;
    sem_t* sem_;
};

std::unique_ptr<NamedEvent> openEvent(const std::string& name, bool create) {
    std::string refusal;
    auto block = posix::SharedBlock::open(posix::objectName(posix::ObjectKind::Event, name), sizeof(EventBlock), create,
                                          &refusal);
    if (!block) {
        if (!refusal.empty()) {
            writeDebugOutput("named event \"" + name + "\" refused: " + refusal + "\n");
        }
        return nullptr;
    }
    auto* eventBlock = static_cast<EventBlock*>(block->data());
    if (!posix::readyOnce(eventBlock->state, [&] { return sem_init(&eventBlock->semaphore, 1, 0) == 0; })) {
        return nullptr;
    }
    return std::make_unique<SemaphoreEvent>(std::move(*block));
}

}  // namespace

std::unique_ptr<NamedEvent> NamedEvent::open(const std::string& name) { return openEvent(name, true); }

std::unique_ptr<NamedEvent> NamedEvent::openExisting(const std::string& name) { return openEvent(name, false); }

bool NamedEvent::unlink(const std::string& name) {
    return shm_unlink(posix::objectName(posix::ObjectKind::Event, name).c_str()) == 0;
}

}  // namespace vaxo::platform
