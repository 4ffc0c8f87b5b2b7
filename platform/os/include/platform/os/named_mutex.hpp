#pragma once
// Process-shared named mutex. A process that dies while holding it does not leave it locked:
// the next locker gets it (and is told the previous owner died). Like the Windows mutex it
// replaces, the owning thread may lock it again (recursive), and the name lasts while some
// process holds the mutex.
#include <memory>
#include <string>

namespace vaxo::platform {

class NamedMutex {
public:
    static std::unique_ptr<NamedMutex> open(const std::string& name);
    // Removes the name; processes that have it open keep using the same mutex.
    static bool unlink(const std::string& name);
    virtual ~NamedMutex() = default;
    enum class LockResult { Acquired, AcquiredOwnerDied, Failed };
    virtual LockResult lock() = 0;
    virtual void unlock() = 0;
};

// RAII guard; locked() is false when the lock failed.
class NamedMutexLock {
public:
    explicit NamedMutexLock(NamedMutex& m) : m_(m), ok_(m.lock() != NamedMutex::LockResult::Failed) {}
    ~NamedMutexLock() { if (ok_) m_.unlock(); }
    NamedMutexLock(const NamedMutexLock&) = delete;
    NamedMutexLock& operator=(const NamedMutexLock&) = delete;
    bool locked() const { return ok_; }
private:
    NamedMutex& m_;
    bool ok_;
};

}  // namespace vaxo::platform
