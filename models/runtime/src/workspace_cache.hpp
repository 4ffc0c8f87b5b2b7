#pragma once
// Workspace blocks kept per thread between kernel calls. A graph run asks for the same few sizes
// every time (packed convolution inputs and weights of up to a megabyte, small unit buffers);
// fresh blocks that large come from the kernel as untouched pages, and faulting them in cost more
// than many of the kernels themselves.
#include <cstdint>

namespace vaxo::models::runtime {

// 64-byte aligned; nullptr when memory runs out.
void* take_cached_workspace(uint64_t bytes);
// Any thread may return a block; it is kept by the returning thread for its next requests.
void return_cached_workspace(void* block);

}  // namespace vaxo::models::runtime
