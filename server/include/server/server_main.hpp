#pragma once
// trackd's entry: checks the command line ("fromClient", product name, product id, graph id),
// sets up the product identity and logging, and runs the server graph manager until the last
// client has gone.
#include <cstdint>
#include <string_view>

namespace vaxo::zorq::trackd {

inline constexpr std::string_view kMissingArgumentsText = "Boot error. Please add a command.";
inline constexpr std::string_view kWrongCommandText = "The command line is incorrect.";
inline constexpr std::string_view kNoInstallPathText = "An invalid Platform ID is specified in the second argument.";

// The graph id argument: its leading decimal digits (0 when there are none), low 8 bits kept.
std::uint8_t graphIdFromArgument(std::string_view argument);

// 0 after a normal run; -1 for a command-line error, an exception, or a graph manager that
// could not be created or started.
int ServerMain(int argc, const char* const* argv);

bool RunServer(std::uint8_t graphId);

}  // namespace vaxo::zorq::trackd
