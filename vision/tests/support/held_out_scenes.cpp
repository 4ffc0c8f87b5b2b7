/*
 * Gathers the split's faces by photograph, reading each image once, then renders every posed face
 * from its source face's mesh into a scene of its own.
 */
#include "held_out_scenes.hpp"

#include "pose_render.hpp"

#include <map>

namespace vision_test {

std::vector<SplitScene> held_out_split_scenes(const HeldOutSplit& split) {
    std::map<std::string, SplitScene> photographs;
    for (const SplitFace& f : split.faces) {
        SplitScene& scene = photographs[f.file];
        if (scene.image.empty()) scene.image = read_packaged_image(f.file);
        if (scene.image.empty()) return {};
        scene.faces.push_back({f.bin, f.skin, f.centre, f.size, f.mesh});
    }
    std::vector<SplitScene> scenes;
    // Copied, not moved, as the posed faces below still read their photographs from the map. The
    // map also puts these scenes in order of file name.
    for (auto& [file, scene] : photographs) scenes.push_back(scene);
    for (const PosedFace& p : split.posed) {
        const SplitFace& from = split.faces[p.face];
        scenes.push_back({render_pose(photographs[from.file].image, from.mesh, split.triangles, p.turn, p.tip),
                          {{p.bin, from.skin, p.centre, p.size, turn_mesh(from.mesh, p.turn, p.tip)}}});
    }
    return scenes;
}

}  // namespace vision_test
