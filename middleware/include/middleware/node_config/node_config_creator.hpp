#pragma once
// The process-wide manifest list and node-setting table, parsed once from the built-in texts,
// and the two questions asked of them: which nodes a product's graph holds, and how a node's
// thread is set up.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "middleware/node_config/node_manifest.hpp"
#include "middleware/node_config/node_yaml_loader.hpp"

namespace vaxo::zorq::middleware {

class NodeConfigCreator {
public:
    NodeConfigCreator();
    ~NodeConfigCreator();
    NodeConfigCreator(const NodeConfigCreator&) = delete;
    NodeConfigCreator& operator=(const NodeConfigCreator&) = delete;

    // Writes, from place `count` on, every manifest whose whitelist is empty or names
    // `productId` exactly, in list order, raising `count` per manifest. Stops at the end of
    // `places`.
    void getManifests(const std::string& productId, std::int8_t& count,
                      std::span<NodeManifest> places);
    // 0 with the node's setting copied; -1 (setting untouched) for a node without one.
    int getSetting(const std::string& nodeName, NodeSetting& setting);

    // The result of the first building of each table in this process.
    static int manifestBuildResult();
    static int settingBuildResult();

private:
    std::unique_ptr<INodeYamlLoader> loader_;
    std::mutex mutex_;
};

}  // namespace vaxo::zorq::middleware
