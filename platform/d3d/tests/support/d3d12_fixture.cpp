/*
 * Creates the objects a test records with and cycles them through submit, wait and reopen, so
 * commands can be recorded again after each Run.
 */
#include "d3d12_fixture.hpp"

namespace vaxo::platform::test {

using namespace d3d12;

void D3d12Fixture::SetUp() {
    ASSERT_EQ(device->CreateCommandQueue(queue), dxgi::kOk);
    ASSERT_EQ(device->CreateCommandAllocator(CommandListType::Direct, allocator), dxgi::kOk);
    ASSERT_EQ(device->CreateCommandList(0, CommandListType::Direct, allocator.get(), nullptr, list), dxgi::kOk);
    ASSERT_EQ(device->CreateFence(0, FenceFlag::None, fence), dxgi::kOk);
}

void D3d12Fixture::Run() {
    ASSERT_EQ(list->Close(), dxgi::kOk);
    GraphicsCommandList* lists[] = {list.get()};
    queue->ExecuteCommandLists(1, lists);
    // The fence starts at 0 and each Run waits for a value not yet signalled, 1 on the first; a
    // reused value would end the wait at once.
    ++fenceValue;
    FenceEvent done;
    ASSERT_EQ(queue->Signal(fence.get(), fenceValue), dxgi::kOk);
    ASSERT_EQ(fence->SetEventOnCompletion(fenceValue, &done), dxgi::kOk);
    done.Wait();
    // An allocator may be reset only once its commands have finished executing, hence after the
    // wait.
    ASSERT_EQ(allocator->Reset(), dxgi::kOk);
    ASSERT_EQ(list->Reset(allocator.get(), nullptr), dxgi::kOk);
}

bool D3d12Fixture::HasMessage(std::string_view part) const {
    for (const auto& m : device->DebugMessages())
        if (m.find(part) != std::string::npos) return true;
    return false;
}

std::string D3d12Fixture::LastMessage() const {
    return device->DebugMessages().empty() ? std::string() : device->DebugMessages().back();
}

}  // namespace vaxo::platform::test
