#include "middleware/graph/node_pacer.hpp"

#include <algorithm>
#include <limits>

#include "platform/os/clock.hpp"
#include "platform/os/thread_name.hpp"

namespace vaxo::zorq::middleware {

namespace {
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
}  // namespace

NodePacer::~NodePacer() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void NodePacer::add(const void* key, Step step) {
    {
        std::lock_guard lock(mutex_);
        paced_.push_back(Paced{key, std::move(step)});
        if (!thread_.joinable()) {
            thread_ = std::thread([this] {
                platform::setCurrentThreadName("NodePacer");
                run();
            });
        }
    }
    changed_.notify_all();
}

void NodePacer::remove(const void* key) {
    std::unique_lock lock(mutex_);
    Paced* paced = find(key);
    if (paced == nullptr) {
        return;
    }
    // Marked first: a node that is always due would otherwise start its next step before
    // this thread gets the lock back.
    paced->leaving = true;
    changed_.wait(lock, [&] { return running_ != key; });
    paced_.remove_if([&](const Paced& p) { return p.key == key; });
}

void NodePacer::wake(const void* key) {
    {
        std::lock_guard lock(mutex_);
        Paced* paced = find(key);
        if (paced == nullptr) {
            return;
        }
        paced->woken = true;
    }
    changed_.notify_all();
}

NodePacer::Paced* NodePacer::find(const void* key) {
    const auto found = std::find_if(paced_.begin(), paced_.end(), [&](const Paced& p) { return p.key == key; });
    return found != paced_.end() ? &*found : nullptr;
}

std::vector<const void*> NodePacer::dueKeys(std::uint64_t nowNs, std::uint64_t& earliestNs) const {
    std::vector<const void*> due;
    earliestNs = kNever;
    for (const Paced& paced : paced_) {
        if (paced.leaving) {
            continue;
        }
        if (paced.woken || paced.dueNs <= nowNs) {
            due.push_back(paced.key);
        } else {
            earliestNs = std::min(earliestNs, paced.dueNs);
        }
    }
    return due;
}

void NodePacer::scheduleNext(Paced& paced, std::uint64_t passStartNs) {
    const auto pace = static_cast<std::uint64_t>(paced.pendingPaceNs);
    paced.pendingPaceNs = -1;
    if (pace == static_cast<std::uint64_t>(kUntilWoken.count())) {
        paced.dueNs = kNever;
        return;
    }
    if (paced.dueNs > passStartNs) {
        return;  // an extra step on a wake: the pace goes on as it was
    }
    // From the time the step was due, not from when the wake-up came: late wake-ups do not
    // add up. A node that fell a whole pace behind starts afresh instead of catching up.
    paced.dueNs += pace;
    if (paced.dueNs <= passStartNs) {
        paced.dueNs = passStartNs + pace;
    }
}

void NodePacer::run() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        // Read each time: tests install their own clock while the thread runs.
        const std::uint64_t now = platform::clock().nowNs();
        std::uint64_t earliest = kNever;
        const std::vector<const void*> due = dueKeys(now, earliest);
        if (due.empty()) {
            if (earliest == kNever) {
                changed_.wait(lock);
            } else {
                changed_.wait_for(lock, std::chrono::nanoseconds(earliest - now));
            }
            continue;
        }
        for (const void* key : due) {
            Paced* paced = find(key);
            if (paced == nullptr || paced->leaving) {
                continue;  // removed while an earlier step of the pass ran
            }
            paced->woken = false;  // a wake from now on asks for one more step
            running_ = key;
            lock.unlock();
            const std::chrono::nanoseconds pace = paced->step();
            lock.lock();
            running_ = nullptr;
            paced->pendingPaceNs = std::max<std::int64_t>(0, pace.count());
            changed_.notify_all();
        }
        for (Paced& paced : paced_) {
            if (paced.pendingPaceNs >= 0) {
                scheduleNext(paced, now);
            }
        }
    }
}

}  // namespace vaxo::zorq::middleware
