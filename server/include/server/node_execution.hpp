#pragma once
// The running half of the node graph, which only trackd has: starting the node threads of a
// graph, their run loop, one processing step of a node, and the routing of keyed queries to
// every node.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "middleware/graph/graph_mng.hpp"
#include "middleware/graph/node_pacer.hpp"
#include "middleware/graph/node_thread.hpp"
#include "middleware/node_result.hpp"

namespace vaxo::zorq::middleware {

// Starts the producer thread of every data entry of the graph, producers first; 0 or -1.
int startDataOutput(GraphMng& graph);
// Offer the key to every node in node order; -1 when a node failed. Nodes are given the size.
int setDataWithQuery(GraphMng& graph, const std::string& key, const void* value, std::size_t size);
int getDataWithQuery(GraphMng& graph, const std::string& key, void* destination, std::size_t size);

// A polled node whose steps never block runs on `pacer`, every other node on its own thread.
int startNodeThread(NodeThread& thread, NodePacer& pacer);
// The own thread's body: driven by notices, or polled every PollingCycle milliseconds.
void exeProcThread(NodeThread& thread);
NodeResult exeNodeProcess(NodeThread& thread, bool readInput, std::int32_t inputIndex);
NodeResult readInputBuffer(NodeThread& thread, std::int32_t inputIndex);
NodeResult exeReset(NodeThread& thread);
int nodeSetDataWithQuery(NodeThread& thread, const std::string& key, const void* value, std::size_t size);
int nodeGetDataWithQuery(NodeThread& thread, const std::string& key, void* destination, std::size_t size);

// The pause after a polled step that took `elapsed`: whole milliseconds elapsed below the
// cycle's whole milliseconds leave floor(cycle - elapsed) ms, else none.
std::chrono::milliseconds pollingPause(float pollingCycleMs, std::chrono::nanoseconds elapsed);

}  // namespace vaxo::zorq::middleware
