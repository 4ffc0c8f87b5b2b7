/*
 * Lays out a config tree where the face model is a real copy and the four kernel libraries are
 * symbolic links to the build's own files.
 */
#include "network_install.hpp"

namespace tracking_test {

void InstallNetworks(const std::filesystem::path& config, const std::string& detnetLibrary,
                     const std::string& lmknetDir, const std::string& faceModelFile) {
    const std::filesystem::path dan = config / "dict/dan/mod/win/x64/dan_tvm";
    const std::filesystem::path sod = config / "dict/sod/mod/win/x64/sod_tvm";
    std::filesystem::create_directories(dan);
    std::filesystem::create_directories(sod);
    std::filesystem::create_directories(config / "param");
    // The copy and the links below throw if their destination already exists, so `config` must be
    // fresh.
    std::filesystem::copy_file(faceModelFile, config / "param/param.bin");
    // A relative link target would resolve against the link's own folder, so the library paths
    // should be absolute.
    std::filesystem::create_symlink(detnetLibrary, sod / "libdetnet_win_x64_CPU.so");
    for (const char* model : {"lmknet-a", "lmknet-b", "lmknet-c"}) {
        std::filesystem::create_symlink(lmknetDir + "/lib" + model + ".so",
                                        dan / ("lib" + std::string(model) + "_win_x64_CPU.so"));
    }
}

}  // namespace tracking_test
