#pragma once
// An install folder's config tree as the tracker core looks for it: the detector and landmark
// kernel libraries of this build under their installed names, and the build's face model.
#include <filesystem>
#include <string>

namespace tracking_test {

// Fills `config` (the install folder + "config") from this build: the detector library, the
// landmark libraries' folder and the generated face model.
void InstallNetworks(const std::filesystem::path& config, const std::string& detnetLibrary,
                     const std::string& lmknetDir, const std::string& faceModelFile);

}  // namespace tracking_test
