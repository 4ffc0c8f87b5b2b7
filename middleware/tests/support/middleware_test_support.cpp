/*
 * Implements the helpers that let middleware tests watch side effects: log lines are caught in
 * memory, trace scopes are read back from a file, and shared blocks are removed by rebuilding
 * their names. Names and graph ids are derived from the process id, so they differ between
 * processes running at once but repeat within one.
 */
#include "middleware_test_support.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "middleware/node_status/node_error_ring.hpp"
#include "middleware/trace/trace_profiler.hpp"
#include "middleware/records/record_table.hpp"
#include "platform/os/process.hpp"
#include "platform/os/shared_memory.hpp"

namespace middleware_test {

// The sink keeps the latest 4096 lines and drops older ones. The previous logger is saved before
// the new one is installed, so the destructor can put it back.
CapturedLog::CapturedLog()
    : sink_(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)),
      previous_(spdlog::default_logger()) {
    // Message text only, without time or level, so tests can search for exact wording.
    sink_->set_pattern("%v");
    auto logger = std::make_shared<spdlog::logger>("middleware-test-capture", sink_);
    logger->set_level(spdlog::level::trace);
    spdlog::set_default_logger(logger);
}

CapturedLog::~CapturedLog() { spdlog::set_default_logger(previous_); }

std::vector<std::string> CapturedLog::lines() const { return sink_->last_formatted(); }

std::size_t CapturedLog::countContaining(const std::string& text) const {
    const auto all = lines();
    return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& line) {
        return line.find(text) != std::string::npos;
    }));
}

std::string uniqueName(const std::string& base) {
    return base + ":" + std::to_string(vaxo::platform::currentProcessId());
}

std::int32_t uniqueGraphId() { return vaxo::platform::currentProcessId(); }

// The error ring's name contains this process's id, so only a ring opened for this process is
// removed.
void unlinkGraphBlocks(const std::string& productId, std::int32_t graphId) {
    for (const auto& entry : vaxo::zorq::records::kRecordTable) {
        vaxo::platform::SharedMemory::unlink(std::string(entry.dataName) + ":" + productId + ":" +
                                             std::to_string(graphId));
    }
    vaxo::platform::SharedMemory::unlink(vaxo::zorq::middleware::nodeErrorRingName(
        graphId, static_cast<std::uint32_t>(vaxo::platform::currentProcessId())));
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> tracedScopes(const std::function<void()>& run) {
    const auto path = std::filesystem::temp_directory_path() / (uniqueName("orvane-traced-scopes") + ".json");
    {
        vaxo::zorq::chrome_tracing_profiler::TraceProfiler profiler(path.string());
        run();
    }
    std::vector<std::string> names;
    const nlohmann::json trace = nlohmann::json::parse(readFile(path));
    std::filesystem::remove(path);
    for (const auto& event : trace.at("traceEvents")) {
        // "B" marks the beginning of a scope, so each scope is listed once, an outer one before
        // those inside it.
        if (event.contains("ph") && event.at("ph") == "B") names.push_back(event.at("name").get<std::string>());
    }
    return names;
}

}  // namespace middleware_test
