/*
 * Keeps live graphs in a process-wide map by handle, so that the static Read, passed around as a
 * plain function pointer, can find its object from the number alone. A destroyed graph's handle
 * makes Read return false.
 */
#include "support/fake_graph.hpp"

namespace vaxo::zorq::testing {
namespace {

std::map<std::int32_t, FakeGraph*>& Graphs() {
    static std::map<std::int32_t, FakeGraph*> graphs;
    return graphs;
}
std::int32_t nextHandle = 0;

}  // namespace

FakeGraph::FakeGraph() : handle_(nextHandle++) { Graphs()[handle_] = this; }
FakeGraph::~FakeGraph() { Graphs().erase(handle_); }

viewcore::XrSessionDataAccess FakeGraph::Access() const { return {handle_, nullptr, &FakeGraph::Read}; }

int FakeGraph::Reads(const std::string& name) const {
    const auto it = reads_.find(name);
    return it == reads_.end() ? 0 : it->second;
}

bool FakeGraph::Read(std::int32_t graph, const char* name, std::uint8_t* destination, std::uint64_t* time) {
    const auto g = Graphs().find(graph);
    if (g == Graphs().end()) return false;
    FakeGraph& self = *g->second;
    // Counted before the lookup, so Reads includes attempts that found no record.
    ++self.reads_[name];
    const auto it = self.records_.find(name);
    if (it == self.records_.end()) return false;
    // The destination must have room for the whole published record.
    std::memcpy(destination, it->second.data(), it->second.size());
    *time = 1;
    return true;
}

}  // namespace vaxo::zorq::testing
