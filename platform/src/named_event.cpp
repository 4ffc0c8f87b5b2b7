#include "platform/named_event.hpp"

#include <fcntl.h>
#include <semaphore.h>
#include <time.h>

#include <cerrno>

#include "posix_names.hpp"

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

// The semaphore's count stands for "set"; a wake drains it so the event resets itself.
class SemaphoreEvent final : public NamedEvent {
public:
    explicit SemaphoreEvent(sem_t* sem) : sem_(sem) {}
    ~SemaphoreEvent() override { sem_close(sem_); }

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
    sem_t* sem_;
};

}  // namespace

std::unique_ptr<NamedEvent> NamedEvent::open(const std::string& name) {
    sem_t* sem = sem_open(posix::objectName(posix::ObjectKind::Event, name).c_str(), O_CREAT, 0600, 0);
    if (sem == SEM_FAILED) {
        return nullptr;
    }
    return std::make_unique<SemaphoreEvent>(sem);
}

bool NamedEvent::unlink(const std::string& name) {
    return sem_unlink(posix::objectName(posix::ObjectKind::Event, name).c_str()) == 0;
}

}  // namespace vaxo::platform
