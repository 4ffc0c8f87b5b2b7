/*
 * Loads the built-in node texts once per process and answers queries about them. The first
 * NodeConfigCreator that gets its loader parses the texts into the shared tables under call_once,
 * and later creators reuse them. getManifests then picks the manifests that fit a product, and
 * getSetting finds a node's setting by name. A result code other than kYamlOk does not stop
 * construction; it is kept in the tables, one code for manifests and one for settings.
 */
#include "middleware/node_config/node_config_creator.hpp"

#include <algorithm>
#include <map>
#include <new>

#include "middleware/logging/log_line.hpp"
#include "middleware/node_config/builtin_node_texts.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::middleware {

namespace {

using chrome_tracing_profiler::TraceScope;

// Filled once per process by the first creator, read-only afterwards.
struct ProcessTables {
    std::once_flag built;
    std::vector<NodeManifest> manifests;
    std::map<std::string, NodeSetting> settings;
    int manifestResult = 0;
    int settingResult = 0;
};

// A local static is set up on first use, so even a creator made during static initialisation finds
// it ready.
ProcessTables& tables() {
    static ProcessTables instance;
    return instance;
}

int createManifests(INodeYamlLoader& loader, std::vector<NodeManifest>& manifests) {
    TraceScope scope("NodeYamlLoader::", "createManifests");
    for (const std::string_view text : kBuiltinManifestTexts) {
        NodeManifest manifest;
        if (const int r = loader.createManifest(std::string(text), manifest); r != kYamlOk) {
            // Manifests parsed before the failing text stay in the table.
            return r;
        }
        manifests.push_back(std::move(manifest));
    }
    return kYamlOk;
}

int createSettings(INodeYamlLoader& loader, std::map<std::string, NodeSetting>& settings) {
    TraceScope scope("NodeYamlLoader::", "createSettings");
    for (const auto& [nodeName, text] : builtinSettingTexts()) {
        NodeSetting setting;
        const int r = loader.createSetting(text, setting);
        if (r != kYamlOk) {
            return r;
        }
        // emplace would keep the first entry if a name occurred twice.
        settings.emplace(nodeName, setting);
    }
    return kYamlOk;
}

}  // namespace

NodeConfigCreator::NodeConfigCreator() {
    TraceScope scope("NodeYamlLoader::", "NodeConfigCreator");
    loader_.reset(new (std::nothrow) NodeYamlLoader());
    if (!loader_) {
        ZORQ_LOG("[ERR ] {}({}) Could not allocate memory for the node yaml loader.");
        // Returning before call_once leaves the flag unset, so a later creator can still fill the
        // tables.
        return;
    }
    // One lock for the whole process: two threads making their first creator at once must
    // not both fill the tables.
    ProcessTables& t = tables();
    std::call_once(t.built, [&] {
        std::lock_guard lock(mutex_);
        t.manifestResult = createManifests(*loader_, t.manifests);
        // Runs even if the manifests failed, since the two results are kept apart.
        t.settingResult = createSettings(*loader_, t.settings);
    });
}

NodeConfigCreator::~NodeConfigCreator() {
    TraceScope scope("NodeYamlLoader::", "~NodeConfigCreator");
}

// count is both input and output: manifests are added from places[count] on, so the caller must
// set it first. Starting at zero, "MORV-A1" yields four: the three nodes that list it and the stub
// camera node, which has no white list.
void NodeConfigCreator::getManifests(const std::string& productId, std::int8_t& count,
                                     std::span<NodeManifest> places) {
    TraceScope scope("NodeYamlLoader::", "getManifests");
    std::lock_guard lock(mutex_);
    for (const NodeManifest& manifest : tables().manifests) {
        const auto& whiteList = manifest.ProductWhiteList;
        const bool serves = whiteList.empty() ||
                            std::find(whiteList.begin(), whiteList.end(), productId) !=
                                whiteList.end();
        if (!serves) {
            continue;
        }
        // A negative count or a full span ends the search; with three places, "MORV-A1" would go
        // without the stub node.
        if (count < 0 || static_cast<std::size_t>(count) >= places.size()) {
            return;
        }
        places[static_cast<std::size_t>(count)] = manifest;
        ++count;
    }
}

int NodeConfigCreator::getSetting(const std::string& nodeName, NodeSetting& setting) {
    TraceScope scope("NodeYamlLoader::", "getSetting");
    std::lock_guard lock(mutex_);
    const auto& settings = tables().settings;
    const auto found = settings.find(nodeName);
    // An unknown name leaves setting unchanged.
    if (found == settings.end()) {
        ZORQ_LOG("[ERR ] {}({}) No node setting for {}", nodeName);
        return -1;
    }
    setting = found->second;
    return 0;
}

// Reads zero until a creator has run the build.
int NodeConfigCreator::manifestBuildResult() { return tables().manifestResult; }

int NodeConfigCreator::settingBuildResult() { return tables().settingResult; }

}  // namespace vaxo::zorq::middleware
