#pragma once
// Named auto-reset event across processes: set() wakes one wait; a wake consumes every
// pending set so that several sets before a wait give one wake. The name lasts while some
// process holds the event.
#include <chrono>
#include <memory>
#include <string>

namespace vaxo::platform {

class NamedEvent {
public:
    static std::unique_ptr<NamedEvent> open(const std::string& name);
    // Null unless some process holds the event: a setter that finds no waiter leaves nothing
    // behind.
    static std::unique_ptr<NamedEvent> openExisting(const std::string& name);
    static bool unlink(const std::string& name);
    virtual ~NamedEvent() = default;
    virtual bool set() = 0;
    // True when woken by a set, false on time-out or error.
    virtual bool wait(std::chrono::milliseconds timeout) = 0;
};

}  // namespace vaxo::platform
