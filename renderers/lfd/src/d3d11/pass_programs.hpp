#pragma once
// The CPU programs of the XGL passes, registered with the software pipeline under the token
// "orvane.lfd11." plus the pass's Direct3D 11 wrapper class name. The Direct3D 11 renderer runs
// the HLSL programs on GL; the Direct3D 12 renderer, still on the CPU, runs these. Each reads its
// constant blocks, views, sampler and unordered-access view at the registers of its wrapper.
#include <string>
#include <string_view>

namespace vaxo::zorq::lfd_renderer_d3d11 {

inline std::string PassProgramToken(std::string_view wrapperClass) { return "orvane.lfd11." + std::string(wrapperClass); }

// Safe to call from any thread, any number of times.
void RegisterPassPrograms();

}  // namespace vaxo::zorq::lfd_renderer_d3d11
