#include "models_tools/detnet_trained.hpp"

#include <cstring>
#include <stdexcept>

namespace vaxo::models::tools {
namespace {

class Cursor {
public:
    explicit Cursor(const std::string& bytes) : bytes_(bytes) {}
    const char* take(uint64_t n, const char* what) {
        if (n > bytes_.size() - at_) throw std::runtime_error(std::string("trained weights: truncated ") + what);
        const char* p = bytes_.data() + at_;
        at_ += static_cast<size_t>(n);
        return p;
    }
    uint32_t u32(const char* what) {
        uint32_t v;
        std::memcpy(&v, take(4, what), 4);
        return v;
    }
    std::vector<float> floats(uint64_t n, const char* what) {
        const char* p = take(n * 4, what);  // checked before anything is allocated
        std::vector<float> v(static_cast<size_t>(n));
        std::memcpy(v.data(), p, static_cast<size_t>(n) * 4);
        return v;
    }
    bool done() const { return at_ == bytes_.size(); }

private:
    const std::string& bytes_;
    size_t at_ = 0;
};

}  // namespace

std::vector<TrainedBlock> parse_trained_detnet(const std::string& bytes) {
    Cursor c(bytes);
    if (std::memcmp(c.take(4, "magic"), "DNW1", 4) != 0) throw std::runtime_error("trained weights: bad magic");
    const uint32_t count = c.u32("block count");
    std::vector<TrainedBlock> blocks;
    for (uint32_t i = 0; i < count; ++i) {
        TrainedBlock b;
        b.out_channels = c.u32("block header");
        b.per_channel = c.u32("block header");
        // Each count is checked against the bytes left before anything is allocated.
        const std::vector<float> steps = c.floats(b.out_channels, "scales");
        b.bias = c.floats(b.out_channels, "biases");
        const uint64_t n = uint64_t{b.out_channels} * b.per_channel;
        const auto* q = reinterpret_cast<const int8_t*>(c.take(n, "weights"));
        b.weights.resize(static_cast<size_t>(n));
        for (uint64_t k = 0; k < n; ++k) b.weights[k] = static_cast<float>(q[k]) * steps[k / b.per_channel];
        blocks.push_back(std::move(b));
    }
    if (!c.done()) throw std::runtime_error("trained weights: bytes after the last block");
    return blocks;
}

}  // namespace vaxo::models::tools
