#pragma once
// What every log and trace file sink is given: its folders are made 0700 before it opens, and
// each file it opens (the first and every rotated one) becomes 0600.
#include <spdlog/common.h>

namespace vaxo::zorq::log_settings {

spdlog::file_event_handlers PrivateLogFileHandlers();

}  // namespace vaxo::zorq::log_settings
