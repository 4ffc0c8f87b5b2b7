// A library for the dynamic-loading tests.
extern "C" __attribute__((visibility("default"))) int orvane_test_plugin_answer() { return 42; }
