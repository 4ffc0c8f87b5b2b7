/*
 * Declares a graph node that takes in one bundle and hands out its parts on request. Input and
 * output meet only in the cached bundle: the output steps receive nothing but a destination, so
 * what they write depends on the input that came before.
 */
#pragma once
// Splits the camera node's LfdMiscParam bundle into the four display records the runtime
// library reads: DisplaySpec, LenticularLensSpec, WindowLayout and XglParam.
#include <middleware/node_if.hpp>
#include <middleware/records/lfd_misc_param.hpp>

#include <memory>
#include <string>

namespace vaxo::zorq::morv_a1_display_node {

using xr_recognizer_node_if::NodeIF;
using xr_recognizer_node_if::NodeResult;

inline constexpr const char* kMorvA1DisplayNodeName = "System/MORV/A1/Display";

class MorvA1DisplayNode final : public NodeIF {
public:
    explicit MorvA1DisplayNode(std::string name);

    NodeResult onStart() override;
    NodeResult onStop() override;
    NodeResult onInputDataUpdated(const char* dataName, const std::uint8_t* records, std::int32_t count) override;
    // The destination comes without a length, so the caller must provide room for the whole record
    // named by dataName; getOutputDataSize is the call for asking its size first.
    NodeResult onOutputData(const char* dataName, std::uint8_t* destination, bool* updated) override;
    NodeResult onReset() override;
    NodeResult getOutputDataSize(const char* dataName, std::int32_t* size) override;

private:
    NodeResult exeLfdMiscParamProcess(const std::uint8_t* element);
    NodeResult exeDisplaySpecProcess(std::uint8_t* destination);
    NodeResult exeLenticularLensSpecProcess(std::uint8_t* destination);
    NodeResult exeWindowLayoutProcess(std::uint8_t* destination);
    NodeResult exeXglParamProcess(std::uint8_t* destination);

    lfd_misc_param::LfdMiscParam cache_;
    std::string name_;
};

std::unique_ptr<NodeIF> createMorvA1DisplayNode(std::string name);

}  // namespace vaxo::zorq::morv_a1_display_node
