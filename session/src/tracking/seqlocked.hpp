#pragma once
// A value that one writer at a time changes while any number of readers copy it without a
// lock: an odd sequence marks a change in progress, and a copy that a change overlapped is
// taken again.
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace vaxo::zorq::viewcore {

template <class T>
class Seqlocked {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    Seqlocked() = default;
    explicit Seqlocked(const T& value) : value_(value) {}

    // Callers serialise their changes.
    template <class Change>
    void change(Change&& apply) {
        const std::uint64_t sequence = sequence_.load(std::memory_order_relaxed);
        sequence_.store(sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        apply(value_);
        sequence_.store(sequence + 2, std::memory_order_release);
    }

    // `take` copies what it needs out of the value, and may be called more than once; returns
    // the sequence of the change whose result it took (even, growing with every change).
    template <class Take>
    std::uint64_t read(Take&& take) const noexcept {
        for (;;) {
            const std::uint64_t before = sequence_.load(std::memory_order_acquire);
            if ((before & 1) != 0) {
                continue;
            }
            take(value_);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence_.load(std::memory_order_relaxed) == before) {
                return before;
            }
        }
    }

private:
    std::atomic<std::uint64_t> sequence_{0};
    T value_{};
};

}  // namespace vaxo::zorq::viewcore
