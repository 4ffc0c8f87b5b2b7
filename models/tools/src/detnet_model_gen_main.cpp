// Writes the face detector's graph JSON and a parameter blob of seeded weights, and optionally
// the model container that holds both with the detector's extra sections.
//   detnet_model_gen <graph.json> <params.bin> [seed] [container.tdue]
#include "models_runtime/param_blob.hpp"
#include "models_tools/detnet_model.hpp"
#include "models_tools/detnet_sections.hpp"
#include "vision/model_container.hpp"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: %s <graph.json> <params.bin> [seed] [container.tdue]\n", argv[0]);
        return 2;
    }
    try {
        namespace tools = vaxo::models::tools;
        tools::DetnetWeights weights;
        if (argc >= 4) weights.seed = std::stoull(argv[3]);
        const auto model = tools::build_detnet_model();
        const std::string json = vaxo::models::runtime::write_graph_json(model.graph);
        const std::string params = vaxo::models::runtime::write_param_blob(tools::make_detnet_params(model, weights));
        std::ofstream(argv[1], std::ios::binary) << json;
        std::ofstream(argv[2], std::ios::binary) << params;
        std::printf("graph %zu bytes, parameters %zu bytes\n", json.size(), params.size());
        if (argc == 5) {
            const std::string container = qLumo::WriteContainer(
                {json, params,
                 {tools::detnet_meta_section(), tools::detnet_ssd_config_section(), tools::detnet_labels_section()}});
            std::ofstream(argv[4], std::ios::binary) << container;
            std::printf("container %zu bytes\n", container.size());
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
