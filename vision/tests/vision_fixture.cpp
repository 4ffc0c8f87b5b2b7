#include "vision_fixture.hpp"

#include "vision/embedded_model_table.hpp"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>

namespace vision_test {

std::string detnet_library() { return DETNET_LIBRARY_PATH; }

std::string library_for(const std::string& model) {
    if (model == "detnet") return detnet_library();
    return std::string(LMKNET_LIBRARY_DIR) + "/lib" + model + ".so";
}

qLumo::ModelContainer embedded_container(const std::string& model) {
    const qLumo::EmbeddedModel m = qLumo::EmbeddedModelTable::instance().find(model);
    std::istringstream in(std::string(reinterpret_cast<const char*>(m.data), m.size));
    qLumo::ModelContainer c;
    qLumo::ReadContainer(in, c);
    return c;
}

void register_container(const std::string& name, const qLumo::ModelContainer& container, uint32_t version) {
    static std::mutex lock;
    static std::vector<std::unique_ptr<std::string>> keep;
    std::lock_guard guard(lock);
    keep.push_back(std::make_unique<std::string>(qLumo::WriteContainer(container, version)));
    qLumo::EmbeddedModelTable::add(name, {reinterpret_cast<const unsigned char*>(keep.back()->data()),
                                          static_cast<uint32_t>(keep.back()->size())});
}

std::vector<uint8_t> textured_image(int width, int height, int channels, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    std::vector<uint8_t> img(static_cast<size_t>(width) * height * channels);
    const float bx = width * 0.55f, by = height * 0.45f, r = std::min(width, height) * 0.2f;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float d = std::hypot(x - bx, y - by) / r;
            const float v = 60 + 40 * std::sin(x * 0.05f) * std::cos(y * 0.07f) + (d < 1 ? 120 * (1 - d * d) : 0);
            for (int c = 0; c < channels; ++c) {
                const int shifted = static_cast<int>(v) + noise(rng) + 10 * c;
                img[(static_cast<size_t>(y) * width + x) * channels + c] = static_cast<uint8_t>(std::clamp(shifted, 0, 255));
            }
        }
    }
    return img;
}

DictionaryBlock::DictionaryBlock(const char* kind, const char* format) {
    put(kind, 4);
    i32(0);  // size, set by finish
    put(format, 4);
    i32(0);
    i32(0);  // relocated flag
    pad(12);
}

void DictionaryBlock::put(const void* p, size_t n) {
    bytes_.insert(bytes_.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
}

void DictionaryBlock::set(size_t at, const void* p, size_t n) { std::memcpy(bytes_.data() + at, p, n); }

uint8_t* DictionaryBlock::finish() {
    const int32_t size = static_cast<int32_t>(bytes_.size() + 4);
    std::memcpy(bytes_.data() + 4, &size, 4);
    storage_.assign((bytes_.size() + 4 + 7) / 8, 0);
    auto* out = reinterpret_cast<uint8_t*>(storage_.data());
    std::memcpy(out, bytes_.data(), bytes_.size());
    std::memcpy(out + bytes_.size(), &size, 4);
    return out;
}

int32_t DictionaryBlock::i32_at(size_t at) const {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(storage_.data()) + at, 4);
    return v;
}

const uint8_t* DictionaryBlock::pointer_at(size_t at) const {
    uint64_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(storage_.data()) + at, 8);
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(v));
}

}  // namespace vision_test
