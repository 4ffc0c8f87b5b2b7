#pragma once
// Shared pieces of the face-vision tests: kernel library paths, containers registered under test
// names, designed images and access to the detector behind a handle.
#include "vision/model_container.hpp"
#include "vision/qlumo_detector_base.hpp"
#include "qmien_blocks.hpp"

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

template <typename Detector>
Detector& detector(void* handle) {
    return *static_cast<Detector*>(static_cast<qLumo::QLumoBase*>(handle));
}

}  // namespace vision_test
