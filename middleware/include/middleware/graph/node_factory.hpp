#pragma once
// Node name -> node object, and the node thread that owns it. Names are compared exactly; a
// name the factory does not know gives a thread without node.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "middleware/buffer/buff_mng.hpp"
#include "middleware/graph/node_thread.hpp"
#include "middleware/node_if.hpp"

namespace vaxo::zorq::middleware {

namespace NodeFactory {

using NodeCreator = std::unique_ptr<NodeIF> (*)(std::int32_t graphId);

// The device and tracking nodes live in libraries above the middleware, so the program that
// links them installs their creators at start-up. Only the known node names take a creator;
// until one is installed, its name gives no node, as an unknown name does.
bool InstallNodeCreator(std::string_view nodeName, NodeCreator create);

std::unique_ptr<NodeThread> createNodeThread(const std::string& nodeName, BuffMng* bufferManager,
                                             const std::string& text,
                                             const std::string& libraryText,
                                             std::int32_t graphId);
std::unique_ptr<NodeIF> createXrNode(const std::string& nodeName, std::int32_t graphId);

}  // namespace NodeFactory

}  // namespace vaxo::zorq::middleware
