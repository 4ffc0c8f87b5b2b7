// Request/reply round trips of the user-command port against the simulated display on a pty.
#include <a2b1/xr_user_cmd_port.hpp>
#include <a2b1_testing/simulated_display_port.hpp>

#include <benchmark/benchmark.h>

namespace {

using namespace qxz::ga_dev::xrd_usbutil;

void ReadOneByteValue(benchmark::State& state) {
    testing::SimulatedDisplayPort sim;
    // Set once before the timed loop, so setting up the simulated display stays out of the
    // measured time.
    sim.display.setRegister(15, {0x14});
    std::uint8_t value = 0;
    for (auto _ : state) {
        if (sim.port->GetBrightness(value) != kUserCmdSuccess) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(value);
    }
}
// Wall time sets the rate, because time spent blocked waiting for a reply would not show up in
// this thread's CPU time.
BENCHMARK(ReadOneByteValue)->UseRealTime();

void WritePair(benchmark::State& state) {
    testing::SimulatedDisplayPort sim;
    for (auto _ : state) {
        // One 16-bit argument carries both bytes, 0x1E and 0x01, and every iteration sends the
        // same pair.
        if (sim.port->SetRgbGain(0x1E01) != kUserCmdSuccess) state.SkipWithError("write failed");
    }
}
BENCHMARK(WritePair)->UseRealTime();

void ReadCalibrationBlock128(benchmark::State& state) {
    testing::SimulatedDisplayPort sim;
    CalibrationBlock block{};
    for (auto _ : state) {
        if (sim.port->ReadCalibrationBlock(3, block) != kUserCmdSuccess) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(block);
    }
    // Throughput counts 128 bytes per iteration, so 1000 iterations report 128,000 bytes; request
    // bytes are left out.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 128);
}
BENCHMARK(ReadCalibrationBlock128)->UseRealTime();

}  // namespace
