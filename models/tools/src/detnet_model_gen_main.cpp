// Writes the face detector's graph JSON and a parameter blob of seeded weights.
//   detnet_model_gen <graph.json> <params.bin> [seed]
#include "models_runtime/param_blob.hpp"
#include "models_tools/detnet_model.hpp"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s <graph.json> <params.bin> [seed]\n", argv[0]);
        return 2;
    }
    try {
        vaxo::models::tools::DetnetWeights weights;
        if (argc == 4) weights.seed = std::stoull(argv[3]);
        const auto model = vaxo::models::tools::build_detnet_model();
        const std::string json = vaxo::models::runtime::write_graph_json(model.graph);
        const std::string params =
            vaxo::models::runtime::write_param_blob(vaxo::models::tools::make_detnet_params(model, weights));
        std::ofstream(argv[1], std::ios::binary) << json;
        std::ofstream(argv[2], std::ios::binary) << params;
        std::printf("graph %zu bytes, parameters %zu bytes\n", json.size(), params.size());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
