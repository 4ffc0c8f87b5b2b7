/*
 * Works out which data names a session needs for a product, from two YAML lists embedded in the
 * code. Matching entries of both are gathered into one vector, which is then sorted and freed of
 * repeats. A product that neither list mentions yields an empty result, not an error.
 */
#include "graph/session_data_lists.hpp"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <string_view>

namespace vaxo::zorq::viewcore {
namespace {

// The display data the compositors read.
constexpr std::string_view kCompositorDataList = R"(
- productid: MORV-A1
  nodedata:
    - dataname: DisplaySpec
    - dataname: LenticularLensSpec
    - dataname: XglParam
- productid: MORV-B1
  nodedata:
    - dataname: DisplaySpec
    - dataname: LenticularLensSpec
    - dataname: XglParam
    - dataname: ShaderParam
- productid: Deviceless
  nodedata:
    - dataname: DisplaySpec
)";

// The data of the session's tracking and display systems.
constexpr std::string_view kSessionDataList = R"(
- productid: MORV-A1
  nodedata:
    - dataname: DisplaySpec
    - dataname: WindowLayout
    - dataname: HeadPose
    - dataname: LfdCameraSettings
- productid: Deviceless
  nodedata:
    - dataname: DisplaySpec
    - dataname: WindowLayout
    - dataname: HeadPose
    - dataname: LfdCameraSettings
- productid: MORV-A2
  nodedata:
    - dataname: DisplaySpec
    - dataname: WindowLayout
    - dataname: HeadPose
    - dataname: ZktDeviceSettings
- productid: MORV-B1
  nodedata:
    - dataname: DisplaySpec
    - dataname: WindowLayout
    - dataname: HeadPose
    - dataname: LfdCameraSettings
)";

// Appends to names without clearing it, so two calls can fill the same vector. Several entries
// that match one product add up.
void collect(std::string_view text, const std::string& productId, std::vector<std::string>& names) {
    const YAML::Node entries = YAML::Load(std::string(text));
    for (const YAML::Node& entry : entries) {
        const YAML::Node product = entry["productid"];
        // An entry without a product applies to every product.
        if (product && !product.IsNull() && product.as<std::string>() != productId) continue;
        for (const YAML::Node& datum : entry["nodedata"]) names.push_back(datum["dataname"].as<std::string>());
    }
}

}  // namespace

std::vector<std::string> SessionDataNames(const std::string& productId) {
    std::vector<std::string> names;
    collect(kCompositorDataList, productId, names);
    collect(kSessionDataList, productId, names);
    // unique drops only neighbouring repeats, hence the sort first. MORV-B1 collects 4 names from
    // each list; DisplaySpec is in both, so 7 remain. MORV-A2 appears only in the session list and
    // keeps its 4.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace vaxo::zorq::viewcore
