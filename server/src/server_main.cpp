/*
 * Turns the command line into one run of a node graph and an exit code. ServerMain checks the
 * arguments, sets the product name and id, makes sure the install path is absolute and sets up
 * logging before RunServer creates the graph manager. RunServer then blocks until the graph has
 * stopped serving. Argument and path errors appear on stdout and in a message box, because logging
 * is not set up yet.
 */
#include "server/server_main.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "middleware/logging/log_line.hpp"
#include "middleware/logging/log_settings.hpp"
#include "middleware/runtime/product_identity.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "platform/os/message_box.hpp"
#include "server/node_graph_manager.hpp"

namespace vaxo::zorq::trackd {
namespace {

constexpr std::string_view kFromClient = "fromClient";
constexpr char kCaption[] = "trackd";

void show(std::string_view text) {
    // Written and flushed before the box is shown, so the text is on stdout even while the box
    // holds up this call.
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    platform::showMessageBox(kCaption, std::string(text));
}

}  // namespace

// Reads leading digits and stops at the first other character: "12x" gives 12, while "x" or an
// empty argument gives 0. Larger numbers wrap: "300" goes 3, 30, then 300 & 0xFF = 44.
std::uint8_t graphIdFromArgument(std::string_view argument) {
    unsigned value = 0;
    for (char c : argument) {
        if (c < '0' || c > '9') {
            break;
        }
        value = (value * 10 + static_cast<unsigned>(c - '0')) & 0xFFu;  // the low 8 bits survive
    }
    return static_cast<std::uint8_t>(value);
}

bool RunServer(std::uint8_t graphId) {
    chrome_tracing_profiler::TraceScope trace("ServerMain");
    auto manager = std::make_unique<viewcore::NodeGraphManager>();
    if (!manager->Create(graphId)) {
        ZORQ_LOG("### ERR ### [Main] {}({}) Failed to create NodeGraphManager");
        return false;
    }
    if (!manager->Start()) {
        ZORQ_LOG("### ERR ### [Main] {}({}) Failed to start NodeGraphManager");
        // Create has already succeeded here, so the graph must be released although no thread ever
        // ran.
        manager->Destroy();
        return false;
    }
    manager->Stop();
    manager->Destroy();
    return true;
}

int ServerMain(int argc, const char* const* argv) {
    // The program name and four arguments: the command, product name, product id and graph id.
    if (argc < 5) {
        show(kMissingArgumentsText);
        return -1;
    }
    if (std::string_view(argv[1]) != kFromClient) {
        show(kWrongCommandText);
        return -1;
    }
    viewcore::SetProductName(argv[2]);
    const std::string installPath = viewcore::GetInstallPath();
    // Every file of the installation is found from this path: a relative one would depend on
    // wherever the server happened to be started.
    if (installPath.empty() || !std::filesystem::path(installPath).is_absolute()) {
        show(kNoInstallPathText);
        return -1;
    }
    viewcore::SetProductId(argv[3]);
    const std::uint8_t graphId = graphIdFromArgument(argv[4]);

    // Declared outside the try block, so it still exists when the handlers below write to the log.
    const log_settings::LogSettings logging(viewcore::InstallFile(installPath, "config/log_config.yml"), "trackd");
    chrome_tracing_profiler::TraceScope trace("main");
    bool ran = false;
    try {
        ran = RunServer(graphId);
    } catch (const std::exception& e) {
        ZORQ_LOG("### ERR ### [Main] {}({}) Exception caught in ServerMain: {}", e.what());
        return -1;
    } catch (...) {
        ZORQ_LOG("### ERR ### [Main] {}({}) Unknown exception caught in ServerMain");
        return -1;
    }
    ZORQ_LOG("[Main] {}({}) Server shotdown");
    return ran ? 0 : -1;
}

}  // namespace vaxo::zorq::trackd
