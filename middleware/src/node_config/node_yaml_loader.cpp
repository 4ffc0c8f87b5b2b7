/*
 * Turns YAML text or files into NodeManifest and NodeSetting objects. The four public load and
 * create methods share one shape: parse the input into a document with loadFile or loadData, then
 * pass it to loadManifestData or loadSettingData. Those read single values through loadHashValue
 * and lists through loadList, and hand the first failing result code back to the caller. Problems
 * with the product white list or PollingCycle are the exception and do not fail the load.
 */
#include "middleware/node_config/node_yaml_loader.hpp"

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <limits>

#include "middleware/logging/log_line.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::middleware {

namespace {

using chrome_tracing_profiler::TraceScope;

// yaml-cpp wraps an out-of-range unsigned into a large number; a setting's slot count must
// also fit the signed field it lands in.
bool convertValue(const YAML::Node& value, std::int32_t& out) {
    const std::string& text = value.Scalar();
    // The range check below cannot catch every wrapped negative: -4294967295, once wrapped, would
    // come out as 1.
    if (!text.empty() && text.front() == '-') {
        return false;
    }
    std::uint32_t parsed = 0;
    // 2147483647 is accepted and 2147483648 refused.
    if (!YAML::convert<std::uint32_t>::decode(value, parsed) ||
        parsed > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
        return false;
    }
    out = static_cast<std::int32_t>(parsed);
    return true;
}

// Serves the types other than std::int32_t, for which the plain overload above wins. decode
// reports failure by its return value, unlike as, which throws.
template <typename T>
bool convertValue(const YAML::Node& value, T& out) {
    return YAML::convert<T>::decode(value, out);
}

// Tells three failures apart: key absent, value null, and value not a scalar that converts to T.
// out is written only on success, which loadSettingData relies on to keep the default
// PollingCycle.
template <typename T>
int loadHashValue(const YAML::Node& map, const char* key, T& out) {
    // Subscripting a scalar node makes yaml-cpp throw, so anything but a map is treated as lacking
    // the key.
    const YAML::Node value = map.IsMap() ? map[key] : YAML::Node(YAML::NodeType::Undefined);
    if (!value.IsDefined()) {
        ZORQ_LOG("[ERR ] {}({}) Hash key not found. (key : {})", key);
        return kYamlKeyNotFound;
    }
    if (value.IsNull()) {
        ZORQ_LOG("[ERR ] {}({}) Hash value empty. (key : {})", key);
        return kYamlValueEmpty;
    }
    T converted{};
    if (!value.IsScalar() || !convertValue(value, converted)) {
        ZORQ_LOG("[ERR ] {}({}) Invalid data type. (key : {})", key);
        return kYamlInvalidType;
    }
    out = converted;
    return kYamlOk;
}

int loadData(const std::string& text, YAML::Node& document) {
    try {
        document = YAML::Load(text);
    } catch (const YAML::Exception&) {
        ZORQ_LOG("[ERR ] {}({}) bad data format : {}", text);
        return kYamlBadFormat;
    }
    return kYamlOk;
}

// Present key with sequence elements (a null value is an empty list); -2 when absent.
template <typename ReadElement>
int loadList(const YAML::Node& document, const char* key, ReadElement readElement) {
    const YAML::Node list = document.IsMap() ? document[key] : YAML::Node(YAML::NodeType::Undefined);
    if (!list.IsDefined()) {
        ZORQ_LOG("[ERR ] {}({}) Hash key not found. (key : {})", key);
        return kYamlKeyNotFound;
    }
    // A scalar or a map under the key also passes as an empty list.
    if (!list.IsSequence()) {
        return kYamlOk;
    }
    for (const YAML::Node& element : list) {
        // The first failing element ends the walk; what earlier ones added remains.
        if (const int result = readElement(element); result != kYamlOk) {
            return result;
        }
    }
    return kYamlOk;
}

// Fills manifest step by step, so a failure leaves the earlier fields set, and list entries are
// appended to whatever it already held. Pass a fresh one, as createManifests does.
int loadManifestData(const YAML::Node& document, NodeManifest& manifest) {
    if (const int r = loadHashValue(document, "NodeName", manifest.NodeName); r != kYamlOk) {
        return r;
    }
    if (const int r = loadHashValue(document, "DLL", manifest.DLL); r != kYamlOk) {
        return r;
    }
    // The NodeName lookup succeeded, so the document is known to be a map and can be subscripted
    // directly.
    const YAML::Node whiteList = document["ProductWhiteList"];
    if (!whiteList.IsDefined()) {
        ZORQ_LOG("[WARN ] {}({}) Hash key ProductWhiteList not found: the node serves every "
                 "product. ({})",
                 manifest.NodeName);
    } else if (whiteList.IsSequence()) {
        for (const YAML::Node& element : whiteList) {
            std::string productId;
            // An entry without a usable ProductId is skipped, and the manifest still loads.
            if (loadHashValue(element, "ProductId", productId) == kYamlOk && !productId.empty()) {
                manifest.ProductWhiteList.push_back(productId);
            }
        }
    }
    const int inputs = loadList(document, "InputData", [&](const YAML::Node& element) {
        std::string name;
        const int r = loadHashValue(element, "Name", name);
        if (r == kYamlOk) {
            manifest.InputData.push_back(name);
        }
        return r;
    });
    if (inputs != kYamlOk) {
        return inputs;
    }
    // An output is added only when both its Name and its Location were read.
    return loadList(document, "OutputData", [&](const YAML::Node& element) {
        ManifestOutput output;
        int r = loadHashValue(element, "Name", output.Name);
        if (r == kYamlOk) {
            r = loadHashValue(element, "Location", output.Location);
        }
        if (r == kYamlOk) {
            manifest.OutputData.push_back(output);
        }
        return r;
    });
}

int loadSettingData(const YAML::Node& document, NodeSetting& setting) {
    const YAML::Node buffer = document.IsMap() ? document["Buffer"] : YAML::Node(YAML::NodeType::Undefined);
    if (!buffer.IsDefined()) {
        ZORQ_LOG("[ERR ] {}({}) Hash key not found. (key : {})", "Buffer");
        return kYamlKeyNotFound;
    }
    if (const int r = loadHashValue(buffer, "Num", setting.Num); r != kYamlOk) {
        return r;
    }
    if (const int r = loadHashValue(buffer, "UseExternalModule", setting.UseExternalModule);
        r != kYamlOk) {
        return r;
    }
    // Whether the key is missing, null or of the wrong type, PollingCycle stays as the caller
    // passed it and the setting still loads.
    if (loadHashValue(buffer, "PollingCycle", setting.PollingCycle) != kYamlOk) {
        ZORQ_LOG("{}({}) PollingCycle not found: the node does not poll by itself or works with "
                 "the default value {}",
                 setting.PollingCycle);
    }
    return kYamlOk;
}

int loadFile(const std::string& filePath, YAML::Node& document) {
    try {
        // BadFile derives from YAML::Exception, so its handler must stand first, or a file that
        // cannot be opened would be reported as bad format.
        document = YAML::LoadFile(filePath);
    } catch (const YAML::BadFile&) {
        ZORQ_LOG("[ERR ] {}({}) file not found : {}", filePath);
        return kYamlFileNotFound;
    } catch (const YAML::Exception&) {
        ZORQ_LOG("[ERR ] {}({}) bad data format : {}", filePath);
        return kYamlBadFormat;
    }
    return kYamlOk;
}

}  // namespace

NodeYamlLoader::NodeYamlLoader() { TraceScope scope("NodeYamlLoader::", "NodeYamlLoader"); }

NodeYamlLoader::~NodeYamlLoader() { TraceScope scope("NodeYamlLoader::", "~NodeYamlLoader"); }

int NodeYamlLoader::loadManifest(const std::string& filePath, NodeManifest& manifest) {
    TraceScope scope("NodeYamlLoader::", "loadManifest");
    YAML::Node document;
    const int r = loadFile(filePath, document);
    // manifest is not touched when the file cannot be read or parsed.
    return r == kYamlOk ? loadManifestData(document, manifest) : r;
}

int NodeYamlLoader::loadSetting(const std::string& filePath, NodeSetting& setting) {
    TraceScope scope("NodeYamlLoader::", "loadSetting");
    YAML::Node document;
    const int r = loadFile(filePath, document);
    return r == kYamlOk ? loadSettingData(document, setting) : r;
}

// Takes the same steps as loadManifest, with the YAML given directly; the built-in manifests come
// through here.
int NodeYamlLoader::createManifest(const std::string& yamlText, NodeManifest& manifest) {
    TraceScope scope("NodeYamlLoader::", "createManifest");
    YAML::Node document;
    const int r = loadData(yamlText, document);
    return r == kYamlOk ? loadManifestData(document, manifest) : r;
}

int NodeYamlLoader::createSetting(const std::string& yamlText, NodeSetting& setting) {
    TraceScope scope("NodeYamlLoader::", "createSetting");
    YAML::Node document;
    const int r = loadData(yamlText, document);
    // A parse error leaves setting untouched, whereas a failure on a later key keeps the values
    // already read.
    return r == kYamlOk ? loadSettingData(document, setting) : r;
}

}  // namespace vaxo::zorq::middleware
