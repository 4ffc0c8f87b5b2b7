// Writes the face detector's graph JSON and a parameter blob of seeded or trained weights, and
// optionally the model container that holds both with the detector's extra sections.
//   detnet_model_gen <graph.json> <params.bin> [seed] [container.tdue [trained weights]]
#include "models_runtime/param_blob.hpp"
#include "models_tools/detnet_model.hpp"
#include "models_tools/detnet_sections.hpp"
#include "models_tools/detnet_trained.hpp"
#include "vision/model_container.hpp"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    // Arguments are positional, so a container needs a seed before it and trained weights need
    // both. Wrong usage exits with 2, a failure while working with 1.
    if (argc < 3 || argc > 6) {
        std::fprintf(stderr, "usage: %s <graph.json> <params.bin> [seed] [container.tdue [trained weights]]\n", argv[0]);
        return 2;
    }
    try {
        namespace tools = vaxo::models::tools;
        tools::DetnetWeights weights;
        if (argc >= 4) weights.seed = std::stoull(argv[3]);
        // Declared outside the branch because weights keeps a pointer to it until
        // make_detnet_params has run.
        std::vector<tools::TrainedBlock> trained;
        if (argc == 6) {
            std::ifstream in(argv[5], std::ios::binary);
            if (!in) throw std::runtime_error(std::string("cannot read ") + argv[5]);
            // The stream buffer iterators take every byte as it is, whitespace included, which
            // binary weights need.
            trained = tools::parse_trained_detnet(std::string(std::istreambuf_iterator<char>(in), {}));
            weights.trained = &trained;
        }
        const auto model = tools::build_detnet_model();
        // Graph and parameters are both complete in memory before the first output is opened, so
        // bad trained weights or a shape without a kernel leave existing files untouched.
        const std::string json = vaxo::models::runtime::write_graph_json(model.graph);
        const std::string params = vaxo::models::runtime::write_param_blob(tools::make_detnet_params(model, weights));
        std::ofstream(argv[1], std::ios::binary) << json;
        std::ofstream(argv[2], std::ios::binary) << params;
        std::printf("graph %zu bytes, parameters %zu bytes\n", json.size(), params.size());
        if (argc >= 5) {
            // The container takes the same two strings that went to the separate files, so both
            // forms hold the same model.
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
