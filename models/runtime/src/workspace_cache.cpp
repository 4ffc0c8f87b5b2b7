#include "workspace_cache.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace vaxo::models::runtime {
namespace {

constexpr uint64_t kAlignment = 64;
// The block's capacity sits in front of it, one alignment unit wide, so that a block returned on
// another thread than the one that took it still knows its size.
constexpr uint64_t kHeader = kAlignment;
// More blocks than the deepest nesting of one kernel call (two per call, two per unit) plus the
// distinct sizes of a graph; a thread that returns more frees the smallest.
constexpr size_t kCachedBlocks = 16;

struct Block {
    uint64_t capacity;
    char* base;
};

char* base_of(void* block) { return static_cast<char*>(block) - kHeader; }
uint64_t& capacity_of(char* base) { return *reinterpret_cast<uint64_t*>(base); }

class ThreadCache {
public:
    ThreadCache() = default;
    ThreadCache(const ThreadCache&) = delete;
    ThreadCache& operator=(const ThreadCache&) = delete;
    ~ThreadCache() {
        for (const Block& b : free_) std::free(b.base);
    }

    void* take(uint64_t bytes) {
        // The smallest block that holds the request, so that large blocks stay for large requests;
        // of equal ones the last returned, whose lines the cache most likely still holds.
        auto best = free_.rend();
        for (auto it = free_.rbegin(); it != free_.rend(); ++it) {
            if (it->capacity >= bytes && (best == free_.rend() || it->capacity < best->capacity)) best = it;
        }
        if (best != free_.rend()) {
            char* base = best->base;
            free_.erase(std::next(best).base());
            return base + kHeader;
        }
        const uint64_t capacity = (std::max<uint64_t>(bytes, 1) + kAlignment - 1) / kAlignment * kAlignment;
        auto* base = static_cast<char*>(std::aligned_alloc(kAlignment, capacity + kHeader));
        if (base == nullptr) return nullptr;
        capacity_of(base) = capacity;
        return base + kHeader;
    }

    void give_back(void* block) {
        char* base = base_of(block);
        free_.push_back({capacity_of(base), base});
        if (free_.size() > kCachedBlocks) {
            auto smallest = std::min_element(free_.begin(), free_.end(),
                                             [](const Block& a, const Block& b) { return a.capacity < b.capacity; });
            std::free(smallest->base);
            free_.erase(smallest);
        }
    }

private:
    std::vector<Block> free_;
};

ThreadCache& thread_cache() {
    thread_local ThreadCache cache;
    return cache;
}

}  // namespace

void* take_cached_workspace(uint64_t bytes) {
    if (bytes > UINT64_MAX - kHeader - kAlignment) return nullptr;
    return thread_cache().take(bytes);
}

void return_cached_workspace(void* block) {
    if (block != nullptr) thread_cache().give_back(block);
}

}  // namespace vaxo::models::runtime
