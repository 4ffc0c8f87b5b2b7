#pragma once
// trackd's entry: checks the command line ("fromClient", product name, product id, graph id),
// sets up the product identity and logging, and runs the server graph manager until the last
// client has gone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vaxo::zorq::trackd {

inline constexpr std::string_view kMissingArgumentsText = "Boot error. Please add a command.";
inline constexpr std::string_view kWrongCommandText = "The command line is incorrect.";
inline constexpr std::string_view kNoInstallPathText = "An invalid Platform ID is specified in the second argument.";

// The graph id argument: decimal digits only, from 0 to 255. Anything else would serve, and
// name its buffers and rings after, another graph than the client asked for.
std::optional<std::uint8_t> graphIdFromArgument(std::string_view argument);
// The text shown for a refused graph id argument, which it names.
std::string badGraphIdText(std::string_view argument);

// 0 after a normal run; -1 for a command-line error (a bad graph id included), an exception, or a graph manager that
// could not be created or started.
int ServerMain(int argc, const char* const* argv);

bool RunServer(std::uint8_t graphId);

}  // namespace vaxo::zorq::trackd
