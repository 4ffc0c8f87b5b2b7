// Writes a landmark network's graph JSON and a parameter blob of seeded weights whose heads
// start from the average face, with the trained landmark path (and score head and mask head, when
// the file holds them) in place when a weight file is given, and optionally the model container that holds
// both with the network's meta section.
//   lmknet_model_gen <a..f> <graph.json> <params.bin> [seed] [container [trained weights]]
#include "models_runtime/param_blob.hpp"
#include "models_tools/lmknet_plan.hpp"
#include "models_tools/lmknet_trained.hpp"
#include "vision/model_container.hpp"

#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    namespace tools = vaxo::models::tools;
    if (argc < 4 || argc > 7 || std::string(argv[1]).size() != 1 || argv[1][0] < 'a' || argv[1][0] > 'f') {
        std::fprintf(stderr, "usage: %s <a..f> <graph.json> <params.bin> [seed] [container [trained weights]]\n", argv[0]);
        return 2;
    }
    try {
        const auto variant = tools::kLmknetVariants[argv[1][0] - 'a'];
        const uint64_t seed = argc >= 5 ? std::stoull(argv[4]) : 1;
        const auto model = tools::build_lmknet_model(variant);
        const std::string json = vaxo::models::runtime::write_graph_json(model.graph);
        auto arrays = tools::make_lmknet_params(model, seed);
        tools::start_heads_from_average_face(model, arrays);
        if (argc == 7) {
            std::ifstream in(argv[6], std::ios::binary);
            if (!in) throw std::runtime_error(std::string("cannot read ") + argv[6]);
            tools::apply_trained_landmarks(
                model, tools::parse_trained_lmknet(std::string(std::istreambuf_iterator<char>(in), {})), arrays);
        }
        const std::string params = vaxo::models::runtime::write_param_blob(arrays);
        std::ofstream(argv[2], std::ios::binary) << json;
        std::ofstream(argv[3], std::ios::binary) << params;
        std::printf("graph %zu bytes, parameters %zu bytes\n", json.size(), params.size());
        if (argc >= 6) {
            const std::string container = qLumo::WriteContainer({json, params, {tools::lmknet_meta_section(variant)}});
            std::ofstream(argv[5], std::ios::binary) << container;
            std::printf("container %zu bytes\n", container.size());
        }
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
