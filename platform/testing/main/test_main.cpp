// The main of every test program. A test that dies of a signal (an abort inside a driver, a bad
// access) prints where it died before it ends as it would have, so that a failure seen once on a
// CI machine leaves more than "Subprocess aborted" behind.
#include <execinfo.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>

// A library loaded at run time (Mesa's LLVM, in every GL test) gets a thread-local block per
// thread. When one starts 16 bytes past a page boundary, the runtime takes the 16 bytes before it
// for the block's bounds, but they are its allocator's chunk header: the leak check at exit then
// scans a wild range and dies after the test passed. Without that guess the blocks still count as
// reachable, being allocations of the dynamic linker.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
    return "intercept_tls_get_addr=0";
}
#endif

namespace {

constexpr int kMaxFrames = 64;

void reportFatalSignal(int signal) {
    static constexpr char kHeading[] = "\n*** fatal signal; the stack of the thread it reached:\n";
    (void)!write(STDERR_FILENO, kHeading, sizeof kHeading - 1);
    const char* name = strsignal(signal);
    (void)!write(STDERR_FILENO, name, std::strlen(name));
    (void)!write(STDERR_FILENO, "\n", 1);
    std::array<void*, kMaxFrames> frames{};
    backtrace_symbols_fd(frames.data(), backtrace(frames.data(), kMaxFrames), STDERR_FILENO);
    // The default action then ends the process with the same signal, as it would have.
    ::signal(signal, SIG_DFL);
    raise(signal);
}

bool underAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
}

void installFatalSignalReport() {
    // backtrace() loads its unwinder on first use, which must not happen inside the handler.
    std::array<void*, 1> warmUp{};
    backtrace(warmUp.data(), 1);
    struct sigaction action{};
    action.sa_handler = reportFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    // The sanitizer reports bad accesses better; it leaves aborts alone.
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        if (signal == SIGABRT || !underAddressSanitizer()) sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    installFatalSignalReport();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
