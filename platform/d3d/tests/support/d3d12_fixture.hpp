#pragma once
// A Direct3D 12 device with a queue, one command allocator, one open command list and a fence:
// what every test of the Direct3D 12 layer records and runs its commands with.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/d3d12/d3d12.hpp"

namespace vaxo::platform::test {

class D3d12Fixture : public ::testing::Test {
protected:
    void SetUp() override;

    // Closes and runs the list, waits for the fence, and opens the list again.
    void Run();
    // Whether any validation message of the device contains `part`.
    bool HasMessage(std::string_view part) const;
    std::string LastMessage() const;

    RefPtr<d3d12::Device> device = d3d12::CreateDevice();
    RefPtr<d3d12::CommandQueue> queue;
    RefPtr<d3d12::CommandAllocator> allocator;
    RefPtr<d3d12::GraphicsCommandList> list;
    RefPtr<d3d12::Fence> fence;
    std::uint64_t fenceValue = 0;
};

}  // namespace vaxo::platform::test
