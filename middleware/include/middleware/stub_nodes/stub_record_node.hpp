#pragma once
// A producer of fixed records for the Deviceless mode: every run publishes the same bytes
// under each of its data names.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "middleware/node_if.hpp"

namespace vaxo::zorq::middleware {

using xr_recognizer_node_if::NodeIF;
using xr_recognizer_node_if::NodeResult;
using xr_recognizer_node_if::NodeResultBuilder;

struct StubOutput {
    std::string_view dataName;
    std::vector<std::uint8_t> record;
};

template <typename Record>
StubOutput stubOutput(const Record& record) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&record);
    return {Record::kDataName, std::vector<std::uint8_t>(bytes, bytes + sizeof(Record))};
}

class StubRecordNode : public NodeIF {
public:
    struct Names {
        std::string_view className;    // "StubDisplaySpecNode::"
        std::string_view defaultLoad;  // "loadDefaultDisplaySpec"
        std::string_view tag;          // "[stub-displayspec-node] "
        std::string_view outputCopy{};  // a scope of its own around the copy in onOutputData, or none
    };
    StubRecordNode(Names names, std::vector<StubOutput> outputs, std::string name,
                   std::int32_t graphId);

    NodeResult onStart() override;
    NodeResult onStop() override;
    NodeResult onInputDataUpdated(const char* dataName, const std::uint8_t* records,
                                  std::int32_t count) override;
    NodeResult onOutputData(const char* dataName, std::uint8_t* destination,
                            bool* updated) override;
    NodeResult onReset() override;
    NodeResult getOutputDataSize(const char* dataName, std::int32_t* size) override;
    // A stub only copies its records.
    bool stepsWithoutBlocking() const override { return true; }
    bool publishesOnChangeOnly() const override { return true; }

protected:
    const Names& names() const { return names_; }
    const NodeResultBuilder& results() const { return results_; }

private:
    const StubOutput* find(const char* dataName) const;

    Names names_;
    NodeResultBuilder results_;
    std::vector<StubOutput> outputs_;
    std::string name_;
    std::int32_t graphId_;
};

inline constexpr std::string_view kUnsupportedDataName = "Received an unsupported data name.";
inline constexpr std::string_view kUnsupportedQueryName = "Received an unsupported query name.";

}  // namespace vaxo::zorq::middleware
