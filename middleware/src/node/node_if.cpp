#include "middleware/node_if.hpp"

namespace vaxo::zorq::xr_recognizer_node_if {

// No node of the system runs by itself, so the callbacks are accepted and not kept.
void NodeIF::setNodeDataCb(middleware::NodeThread*, NodeThreadCallback) {}
void NodeIF::setNodeDataCbNG(middleware::NodeThread*, NodeThreadCallback) {}

bool NodeIF::DoesSupportSetQueryData(const char*) { return false; }

NodeResult NodeIF::SetDataWithQuery(const char*, const void*, std::size_t) { return {}; }

bool NodeIF::DoesSupportGetQueryData(const char*) { return false; }

NodeResult NodeIF::GetDataWithQuery(const char*, void*, std::size_t) { return {}; }

bool NodeIF::stepsWithoutBlocking() const { return false; }
bool NodeIF::publishesOnChangeOnly() const { return false; }

}  // namespace vaxo::zorq::xr_recognizer_node_if
