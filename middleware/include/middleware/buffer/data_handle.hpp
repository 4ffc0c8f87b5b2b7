#pragma once
// A reader's handle on one buffer of a graph. The handle outlives its buffer: once the buffer
// is destroyed the handle reads nothing.
#include <atomic>
#include <cstdint>

#include "middleware/buffer/buffer.hpp"

namespace vaxo::zorq::middleware {

class DataHandle {
public:
    explicit DataHandle(Buffer* buffer);
    ~DataHandle();

    int readDataByTime(std::uint8_t* destination, std::uint64_t time,
                       std::uint64_t* actualTime) const;
    int dataExists() const;
    int readNewest(std::uint8_t* destination, std::uint64_t* writtenAt) const {
        const Buffer* target = buffer();
        return target != nullptr ? target->readNewest(destination, writtenAt) : -1;
    }
    int readDataByRange(std::uint8_t* destination, std::int32_t& count, std::uint64_t from,
                        std::uint64_t to, std::uint64_t& first, std::uint64_t& last) const;

    Buffer* buffer() const { return buffer_.load(std::memory_order_acquire); }
    void rebind(Buffer* buffer) { buffer_.store(buffer, std::memory_order_release); }

private:
    std::atomic<Buffer*> buffer_;
};

}  // namespace vaxo::zorq::middleware
