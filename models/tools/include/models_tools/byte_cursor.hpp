#pragma once
// Reads a trained weight file front to back; every count is checked against the bytes left before
// anything is allocated, so a malformed file is refused with the name of what ran past its end.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace vaxo::models::tools {

class ByteCursor {
public:
    explicit ByteCursor(const std::string& bytes) : bytes_(bytes) {}
    const char* take(uint64_t n, const char* what) {
        if (n > bytes_.size() - at_) throw std::runtime_error(std::string("trained weights: truncated ") + what);
        const char* p = bytes_.data() + at_;
        at_ += static_cast<size_t>(n);
        return p;
    }
    // The file's first four bytes name its format.
    void expect_magic(const char (&magic)[5]) {
        if (std::memcmp(take(4, "magic"), magic, 4) != 0) throw std::runtime_error("trained weights: bad magic");
    }
    uint32_t u32(const char* what) {
        uint32_t v;
        std::memcpy(&v, take(4, what), 4);
        return v;
    }
    std::vector<float> floats(uint64_t n, const char* what) {
        if (n > (bytes_.size() - at_) / 4) throw std::runtime_error(std::string("trained weights: truncated ") + what);
        const char* p = take(n * 4, what);
        std::vector<float> v(static_cast<size_t>(n));
        std::memcpy(v.data(), p, static_cast<size_t>(n) * 4);
        return v;
    }
    bool done() const { return at_ == bytes_.size(); }

private:
    const std::string& bytes_;
    size_t at_ = 0;
};

}  // namespace vaxo::models::tools
