#pragma once
// Shared pieces of the face-vision tests: kernel library paths, containers registered under test
// names, designed images and access to the detector behind a handle.
#include "vision/model_container.hpp"
#include "vision/qlumo_detector_base.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vision_test {

std::string detnet_library();
// The kernel library compiled for an embedded model ("lmknet-a" .. "lmknet-f", "detnet").
std::string library_for(const std::string& model);

// The embedded container of a model, read back.
qLumo::ModelContainer embedded_container(const std::string& model);
// Registers a container under a test name for the rest of the process.
void register_container(const std::string& name, const qLumo::ModelContainer& container, uint32_t version = 2);

// A grey image with smooth structure and a bright blob, the same for every seed.
std::vector<uint8_t> textured_image(int width, int height, int channels, uint32_t seed = 1);

// Writes a classic-engine dictionary block: tags and head, then whatever the test appends; the
// size goes to offset 4 and to the end, the block into 8-byte aligned memory.
class DictionaryBlock {
public:
    DictionaryBlock(const char* kind, const char* format);
    void i32(int32_t v) { put(&v, 4); }
    void f32(float v) { put(&v, 4); }
    void pad(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
    void floats(const std::vector<float>& v) { put(v.data(), 4 * v.size()); }
    void put(const void* p, size_t n);
    void set(size_t at, const void* p, size_t n);  // overwrites bytes already written
    size_t size() const { return bytes_.size(); }
    // The finished block; later appends need another finish.
    uint8_t* finish();
    int32_t i32_at(size_t at) const;
    const uint8_t* pointer_at(size_t at) const;

private:
    std::vector<uint8_t> bytes_;
    std::vector<uint64_t> storage_;
};

template <typename Detector>
Detector& detector(void* handle) {
    return *static_cast<Detector*>(static_cast<qLumo::QLumoBase*>(handle));
}

}  // namespace vision_test
