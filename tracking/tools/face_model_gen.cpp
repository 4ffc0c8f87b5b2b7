// Writes the tracker's parameter file: the 70-point average face in millimetres, scrambled as
// the tracker reads it. The loader rescales the model to its eye distance, so only the
// proportions matter.
#include "face_pose_solver.hpp"
#include "models_tools/average_face.hpp"

#include <platform/os/whole_file.hpp>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: face_model_gen <param.bin>\n";
        return 2;
    }
    std::string text = "# 3D face model, millimetres: 68 face points, then the two eye centres\n";
    char line[96];
    for (const vaxo::models::tools::FacePoint& p : vaxo::models::tools::average_face_model()) {
        std::snprintf(line, sizeof line, "v %.3f %.3f %.3f\n", p.x, p.y, p.z);
        text += line;
    }
    // Whole or not at all: a cut file would look up to date to the next build.
    if (!vaxo::platform::replaceFile(argv[1], morvd::xr::ScrambleBytes(text), vaxo::platform::FileReaders::Everyone)) {
        std::cerr << "face_model_gen: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
