#pragma once
// Names and waits shared by the MORV-B1 tests: named objects unique to the test process, and a
// poll until a condition holds.
#include <chrono>
#include <functional>
#include <string>

namespace com::vaxo::zkt::small_dev::testing {

// "Local\<tag>-<pid>-<n>": parallel test processes never share an event.
std::string UniqueEventName(const std::string& tag);

// Polls `condition` every millisecond until it holds or `timeout` passes.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(3));

}  // namespace com::vaxo::zkt::small_dev::testing
