/*
 * Gives the vision tests their kernel library paths, model containers and synthetic images. A test
 * can read an embedded container, alter its copy and register it under a new name, from which the
 * model table then serves it.
 */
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

// Only builds the path, without checking that the file exists: "lmknet-a" gives liblmknet-a.so in
// the configured folder.
std::string library_for(const std::string& model) {
    if (model == "detnet") return detnet_library();
    return std::string(LMKNET_LIBRARY_DIR) + "/lib" + model + ".so";
}

// Parses the embedded bytes anew on each call, so the caller may change the result freely.
qLumo::ModelContainer embedded_container(const std::string& model) {
    const qLumo::EmbeddedModel m = qLumo::EmbeddedModelTable::instance().find(model);
    std::istringstream in(std::string(reinterpret_cast<const char*>(m.data), m.size));
    qLumo::ModelContainer c;
    qLumo::ReadContainer(in, c);
    return c;
}

void register_container(const std::string& name, const qLumo::ModelContainer& container, uint32_t version) {
    // Guards both the kept strings and the table insertion against tests registering from several
    // threads. The strings are never freed because the table is given pointers into them.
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
    // The blob sits at 55% of the width and 45% of the height; it adds 120 at its centre and fades
    // to nothing at a radius of a fifth of the shorter side.
    const float bx = width * 0.55f, by = height * 0.45f, r = std::min(width, height) * 0.2f;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float d = std::hypot(x - bx, y - by) / r;
            const float v = 60 + 40 * std::sin(x * 0.05f) * std::cos(y * 0.07f) + (d < 1 ? 120 * (1 - d * d) : 0);
            for (int c = 0; c < channels; ++c) {
                // Noise is drawn per channel, and each channel is 10 brighter than the last.
                // Values stay within 14 to 246 for three channels; clamping matters from the
                // fourth.
                const int shifted = static_cast<int>(v) + noise(rng) + 10 * c;
                img[(static_cast<size_t>(y) * width + x) * channels + c] = static_cast<uint8_t>(std::clamp(shifted, 0, 255));
            }
        }
    }
    return img;
}

}  // namespace vision_test
