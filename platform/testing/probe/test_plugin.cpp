// A library for the dynamic-loading tests.
#include <cstddef>

extern "C" __attribute__((visibility("default"))) int orvane_test_plugin_answer() { return 42; }

// A library loaded at run time keeps its thread-local storage in blocks allocated on each thread's
// first use; the leak-check test needs one of its own to place.
inline constexpr std::size_t kOrvaneTestPluginSlotBytes = 48;
thread_local char orvaneTestPluginSlot[kOrvaneTestPluginSlotBytes];

extern "C" __attribute__((visibility("default"))) void* orvane_test_plugin_thread_slot() {
    return orvaneTestPluginSlot;
}
