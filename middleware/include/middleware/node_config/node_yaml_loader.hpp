#pragma once
// Parses node manifests and node settings from YAML. Every result is 0 on success; the
// failures are -1 file not found, -2 key missing, -3 value empty, -4 wrong type, -7 not YAML.
#include <string>

#include "middleware/node_config/node_manifest.hpp"

namespace vaxo::zorq::middleware {

enum NodeYamlResult : int {
    kYamlOk = 0,
    kYamlFileNotFound = -1,
    kYamlKeyNotFound = -2,
    kYamlValueEmpty = -3,
    kYamlInvalidType = -4,
    kYamlBadFormat = -7,
};

class INodeYamlLoader {
public:
    virtual ~INodeYamlLoader() = default;
    virtual int loadManifest(const std::string& filePath, NodeManifest& manifest) = 0;
    virtual int loadSetting(const std::string& filePath, NodeSetting& setting) = 0;
    virtual int createManifest(const std::string& yamlText, NodeManifest& manifest) = 0;
    virtual int createSetting(const std::string& yamlText, NodeSetting& setting) = 0;
};

class NodeYamlLoader final : public INodeYamlLoader {
public:
    NodeYamlLoader();
    ~NodeYamlLoader() override;
    int loadManifest(const std::string& filePath, NodeManifest& manifest) override;
    int loadSetting(const std::string& filePath, NodeSetting& setting) override;
    int createManifest(const std::string& yamlText, NodeManifest& manifest) override;
    int createSetting(const std::string& yamlText, NodeSetting& setting) override;
};

}  // namespace vaxo::zorq::middleware
