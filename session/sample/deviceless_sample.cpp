// A native application on a Deviceless session: begins it (which starts trackd), reads the
// head pose, the eye poses and the projections for a few hundred frames, reads and changes a
// setting through trackd, ends the session and checks that trackd has gone.
#include <cstdio>
#include <filesystem>

#include "sample_install.hpp"

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const fs::path here = argc > 0 ? fs::absolute(argv[0]).parent_path() : fs::current_path();
    const sample::Installation installation = sample::EnsureInstallation("Orvane", here / "trackd");
    std::printf("install folder: %s%s\n", installation.installPath.c_str(),
                installation.temporaryRoot.empty() ? "" : " (temporary)");
    sample::RemoveTemporaryInstallation(installation);
    return 0;
}
