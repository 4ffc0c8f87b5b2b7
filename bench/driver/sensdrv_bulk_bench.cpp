// Bulk reads through the driver core (default queue, the handle's queue, transfer and
// completion) over the simulated USB device, beside the same reads made on the simulated device
// directly: the ratio is the driver's cost. Small buffers show the per-request overhead, large
// ones the throughput.
#include "support/camera_descriptors.hpp"

#include <benchmark/benchmark.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

void BM_BareDeviceRead(benchmark::State& state) {
    sensdrv::testing::DriverRig rig;
    const Bytes packet(static_cast<std::size_t>(state.range(0)), 7);
    Bytes buffer(packet.size());
    for (auto _ : state) {
        rig.usb->queueIn(0x82, packet);
        const auto result = rig.usb->bulkTransfer(0x82, buffer, vaxo::platform::usb::kNoTimeout);
        benchmark::DoNotOptimize(result.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

void BM_DriverRead(benchmark::State& state) {
    sensdrv::testing::DriverRig rig;
    if (rig.driver->SensdrvPrepareHardware() != sensdrv::STATUS_SUCCESS) {
        state.SkipWithError("no hardware");
        return;
    }
    auto handle = rig.driver->SensdrvFileCreate(u"\\pipe02");
    const Bytes packet(static_cast<std::size_t>(state.range(0)), 7);
    Bytes buffer(packet.size());
    for (auto _ : state) {
        rig.usb->queueIn(0x82, packet);
        const auto result = rig.driver->SensdrvIoRead(*handle, buffer);
        benchmark::DoNotOptimize(result.information);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_BareDeviceRead)->Arg(64)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DriverRead)->Arg(64)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
